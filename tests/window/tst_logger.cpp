/*
 * Checks the application log: how a message becomes a coloured line in the pane bound to the
 * logger, and how a right-click on that pane offers to clear it. The logger is reached through
 * static calls and shares one bound pane, so init() binds a fresh pane before a test and cleanup()
 * unbinds it before the pane is deleted. The menu blocks inside the mouse press, so a test has to
 * arm its answer first, then press, then look at the record the answer filled in. A recording
 * translator shows which texts are offered for translation and in which context.
 */
#include "window/logger.h"
#include "window/loggertextedit.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <memory>

namespace {

// Answers nothing, but notes every text that asks to be translated, so a test
// can tell which translation context a text went through.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // The two parts are joined as context|text, for example "LoggerTextEdit|Context menu",
        // which the tests match as one string. The function is const in the base class, hence the
        // mutable list.
        m_Asked.append(QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText));
        // A null string means no translation was found, so Qt falls back to the source text and
        // the tested widgets keep their wording.
        return QString();
    }
    bool isEmpty() const override { return false; }

    mutable QStringList m_Asked;
};

// What a test saw of the popup menu that a press opened.
struct SeenMenu
{
    // Stays false when no menu was open at the time the answer ran; the other fields then keep
    // their defaults and say nothing.
    bool shown = false;
    QString title;
    QStringList entries;
    QWidget* parent = nullptr;
    QPoint position;
    bool preselected = false;
};

// QMenu::exec() runs its own event loop, so the answer has to be armed before the
// press: it picks the entry named `pick`, or dismisses the menu when `pick` is empty.
// The record is shared, so an answer that finds no menu can fire late harmlessly.
std::shared_ptr<SeenMenu> answerNextMenu(const QString& pick)
{
    auto seen = std::make_shared<SeenMenu>();
    // The timer cannot fire until an event loop turns, which is the menu's own loop inside the
    // press. So the order is: arm, press, menu opens, the answer fills the record and closes the
    // menu, and the press returns.
    QTimer::singleShot(0, [seen, pick] {
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen->shown = true;
        seen->title = menu->title();
        seen->parent = menu->parentWidget();
        seen->position = menu->pos();
        seen->preselected = menu->activeAction() != nullptr;
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            seen->entries.append(action->text());
            if (!pick.isEmpty() && action->text() == pick)
                picked = action;
        }
        if (picked)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(picked).center());
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        // Guarded because the click or key may already have destroyed the menu. One still open is
        // closed here, as its event loop would otherwise block the test for good.
        if (menu)
            menu->close();
    });
    return seen;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messageShowsAsWritten_data();
    void messageShowsAsWritten();
    void kindSetsColour_data();
    void kindSetsColour();
    void formatsAreTranslatedInObjectContext();
    void unknownKindAppendsEmptyLine();
    void linesKeepCallOrder();
    void unboundLogDropsMessages();
    void initializeRebindsToNewPane();

    void paneHasLightGreyBaseWhileUsable();
    void rightClickMenuClearsReadOnlyPane();
    void dismissedMenuChangesNothing();
    void menuTitleUsesPaneContext();
    void menuOnlyForRightButton_data();
    void menuOnlyForRightButton();

private:
    // The host owns the pane as its Qt child, so deleting the host frees both and both pointers
    // are cleared together.
    QWidget* m_Host = nullptr;
    LoggerTextEdit* m_Pane = nullptr;
};

// Runs before the first init(). The text logged here is looked for again in
// unboundLogDropsMessages(), which shows that it was not kept for a later pane.
void TestLogger::initTestCase()
{
    // Nothing is bound yet at program start: this must be a quiet no-op.
    Logger::LogMessage(QStringLiteral("before any pane"), Logger::Error);
}

void TestLogger::init()
{
    // The pane sits in a host like the form's, so an ignored press propagates as in the window.
    m_Host = new QWidget;
    m_Pane = new LoggerTextEdit(m_Host);
    m_Pane->setReadOnly(true);
    auto* layout = new QVBoxLayout(m_Host);
    layout->addWidget(m_Pane);
    layout->addWidget(new QLineEdit(m_Host));
    m_Host->resize(400, 200);
    m_Host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Host));
    QVERIFY(Logger::Initialize(m_Pane));
}

void TestLogger::cleanup()
{
    // Unbinding comes first so that the logger is not left with a pane that is about to be
    // deleted.
    Logger::Shutdown();
    delete m_Host;
    m_Host = nullptr;
    m_Pane = nullptr;
}

void TestLogger::messageShowsAsWritten_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "Please choose a mod to upload..."
                           << "Please choose a mod to upload...";
    QTest::newRow("markup characters") << "No <metadata> tag found & \"quoted\" 'single'"
                                       << "No <metadata> tag found & \"quoted\" 'single'";
    QTest::newRow("entity stays literal") << "Tom &amp; Jerry"
                                          << "Tom &amp; Jerry";
    QTest::newRow("a tag is not obeyed") << "<b>bold</b><br>"
                                         << "<b>bold</b><br>";
    // The message is laid out as rich text, where a line break counts as white space, so "column
    // 1:\nunexpected" reads "column 1: unexpected" on one line.
    QTest::newRow("line break shows as a blank") << "error at line 1, column 1:\nunexpected end of file"
                                                 << "error at line 1, column 1: unexpected end of file";
    QTest::newRow("run of blanks shows as one") << "file.    Please see"
                                                << "file. Please see";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Mod «Ærø» 日本") << QString::fromUtf8("Mod «Ærø» 日本");
    // Holds as long as the message goes in last: a further arg() over the finished text would
    // replace the %1 in it.
    QTest::newRow("per cent placeholders stay") << "100% done %1 %2"
                                                << "100% done %1 %2";
}

void TestLogger::messageShowsAsWritten()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    Logger::LogMessage(message, Logger::Error);

    // An empty document already has one block, so the first message has to fill it and not start a
    // second one below an empty line.
    QCOMPARE(m_Pane->document()->blockCount(), 1);
    QCOMPARE(m_Pane->toPlainText(), shown);
}

void TestLogger::kindSetsColour_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("colour");

    QTest::newRow("Info") << int(Logger::Info) << "#000000";
    QTest::newRow("Success") << int(Logger::Success) << "#008800";
    QTest::newRow("Warning") << int(Logger::Warning) << "#888800";
    QTest::newRow("Error") << int(Logger::Error) << "#aa0000";
}

void TestLogger::kindSetsColour()
{
    QFETCH(int, kind);
    QFETCH(QString, colour);

    Logger::LogMessage(QStringLiteral("a <b> & c"), static_cast<Logger::eMessageType>(kind));

    const QString html = m_Pane->document()->toHtml();
    // The message "a <b> & c" comes back as "a &lt;b&gt; &amp; c" in the document's HTML. A style
    // with nothing but the colour also shows that no other formatting was added.
    const QString span = QStringLiteral("<span style=\" color:%1;\">a &lt;b&gt; &amp; c</span>").arg(colour);
    QVERIFY2(html.contains(span), qPrintable(html));
    QCOMPARE(m_Pane->document()->begin().begin().fragment().charFormat().foreground().color(), QColor(colour));
}

void TestLogger::formatsAreTranslatedInObjectContext()
{
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    for (int kind = Logger::Info; kind <= Logger::Error; ++kind)
        Logger::LogMessage(QStringLiteral("x"), static_cast<Logger::eMessageType>(kind));
    QCoreApplication::removeTranslator(&translator);

    const QStringList expected = {
        QStringLiteral("QObject|<font color=\"#000000\">%1</font>"),
        QStringLiteral("QObject|<font color=\"#008800\">%1</font>"),
        QStringLiteral("QObject|<font color=\"#888800\">%1</font>"),
        QStringLiteral("QObject|<font color=\"#aa0000\">%1</font>"),
    };
    // Qt's own widgets may ask for their texts as well; only the logger's context counts.
    const QStringList asked = translator.m_Asked.filter(QRegularExpression(QStringLiteral("^QObject\\|")));
    // The source texts still contain %1, so the format is looked up before the message goes in and
    // the message itself is not offered for translation. Equal lists also mean one request per
    // call, in call order.
    QVERIFY2(asked == expected, qPrintable(translator.m_Asked.join(QLatin1Char('\n'))));
}

void TestLogger::unknownKindAppendsEmptyLine()
{
    Logger::LogMessage(QStringLiteral("first"), Logger::Info);
    // The four known kinds have consecutive values, and 4 and -1 lie just outside them on either
    // side.
    Logger::LogMessage(QStringLiteral("never shown"), static_cast<Logger::eMessageType>(4));
    Logger::LogMessage(QStringLiteral("never shown"), static_cast<Logger::eMessageType>(-1));
    Logger::LogMessage(QString(), Logger::Success);

    QCOMPARE(m_Pane->document()->blockCount(), 4);
    // Four blocks are joined by three line ends: "first", two empty lines for the unknown kinds
    // and one for the empty message.
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("first\n\n\n"));
}

void TestLogger::linesKeepCallOrder()
{
    Logger::LogMessage(QStringLiteral("one"), Logger::Success);
    Logger::LogMessage(QStringLiteral("two"), Logger::Warning);
    Logger::LogMessage(QStringLiteral("three"), Logger::Info);

    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("one\ntwo\nthree"));
}

void TestLogger::unboundLogDropsMessages()
{
    Logger::LogMessage(QStringLiteral("bound"), Logger::Info);
    Logger::Shutdown();
    Logger::LogMessage(QStringLiteral("after shutdown"), Logger::Error);
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("bound"));

    // Binding again does not bring back what was dropped in between.
    QVERIFY(Logger::Initialize(m_Pane));
    Logger::LogMessage(QStringLiteral("bound again"), Logger::Info);
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("bound\nbound again"));
    QVERIFY(!m_Pane->toPlainText().contains(QStringLiteral("before any pane")));
}

void TestLogger::initializeRebindsToNewPane()
{
    LoggerTextEdit other;
    Logger::LogMessage(QStringLiteral("to the first"), Logger::Info);
    QVERIFY(Logger::Initialize(&other));
    Logger::LogMessage(QStringLiteral("to the second"), Logger::Info);

    // Rebinding moves no text: what was logged before stays in the old pane and does not show up
    // in the new one.
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("to the first"));
    QCOMPARE(other.toPlainText(), QStringLiteral("to the second"));
}

void TestLogger::paneHasLightGreyBaseWhileUsable()
{
    // A fresh editor gives the default brushes to compare with, so the test does not depend on the
    // desktop's colours. Just the base of the usable states is changed; the disabled base and the
    // text colour stay as they were.
    const QPlainTextEdit plain;
    const QPalette palette = m_Pane->palette();

    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        QCOMPARE(palette.brush(group, QPalette::Base).color(), QColor(0xc0, 0xc0, 0xc0));
        QCOMPARE(palette.brush(group, QPalette::Base).style(), Qt::SolidPattern);
    }
    QCOMPARE(palette.brush(QPalette::Disabled, QPalette::Base),
             plain.palette().brush(QPalette::Disabled, QPalette::Base));
    QCOMPARE(palette.brush(QPalette::Active, QPalette::Text), plain.palette().brush(QPalette::Active, QPalette::Text));
}

void TestLogger::rightClickMenuClearsReadOnlyPane()
{
    Logger::LogMessage(QStringLiteral("old line"), Logger::Error);
    Logger::LogMessage(QStringLiteral("another"), Logger::Info);
    const QPoint pressAt(12, 9);

    const auto seen = answerNextMenu(QStringLiteral("Clear All"));
    QTest::mouseClick(m_Pane->viewport(), Qt::RightButton, {}, pressAt);

    QVERIFY(seen->shown);
    QCOMPARE(seen->title, QStringLiteral("Context menu"));
    QCOMPARE(seen->entries, QStringList { QStringLiteral("Clear All") });
    QCOMPARE(seen->parent, m_Pane);
    QVERIFY(!seen->preselected);
    // Mapped through the pane itself, not through its viewport.
    QCOMPARE(seen->position, m_Pane->mapToGlobal(pressAt));
    QVERIFY(m_Pane->isReadOnly());
    QVERIFY(m_Pane->toPlainText().isEmpty());

    // Built anew for every right-click, gone once it closes.
    QVERIFY(m_Pane->findChildren<QMenu*>().isEmpty());
    for (const QAction* action : m_Pane->findChildren<QAction*>())
        QVERIFY(action->text() != QStringLiteral("Clear All"));

    Logger::LogMessage(QStringLiteral("fresh start"), Logger::Success);
    // Clearing leaves one empty block, which the next message fills, so no blank line is left on
    // top.
    QCOMPARE(m_Pane->document()->blockCount(), 1);
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("fresh start"));
}

void TestLogger::dismissedMenuChangesNothing()
{
    Logger::LogMessage(QStringLiteral("kept"), Logger::Info);

    const auto seen = answerNextMenu(QString());
    QTest::mouseClick(m_Pane->viewport(), Qt::RightButton, {}, QPoint(5, 5));

    QVERIFY(seen->shown);
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("kept"));
    QVERIFY(m_Pane->findChildren<QMenu*>().isEmpty());
}

void TestLogger::menuTitleUsesPaneContext()
{
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const auto seen = answerNextMenu(QString());
    QTest::mouseClick(m_Pane->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QCoreApplication::removeTranslator(&translator);

    QVERIFY(seen->shown);
    QVERIFY2(translator.m_Asked.contains(QStringLiteral("LoggerTextEdit|Context menu")),
             qPrintable(translator.m_Asked.join(QLatin1Char('\n'))));
    for (const QString& asked : qAsConst(translator.m_Asked))
        QVERIFY2(!asked.endsWith(QStringLiteral("|Clear All")), qPrintable(asked));
}

void TestLogger::menuOnlyForRightButton_data()
{
    QTest::addColumn<int>("buttonValue");
    QTest::addColumn<bool>("menuShown");

    QTest::newRow("left") << int(Qt::LeftButton) << false;
    QTest::newRow("middle") << int(Qt::MiddleButton) << false;
    QTest::newRow("right") << int(Qt::RightButton) << true;
}

void TestLogger::menuOnlyForRightButton()
{
    QFETCH(int, buttonValue);
    QFETCH(bool, menuShown);
    const auto button = static_cast<Qt::MouseButton>(buttonValue);

    Logger::LogMessage(QStringLiteral("first line"), Logger::Info);
    Logger::LogMessage(QStringLiteral("second line"), Logger::Info);
    // The cursor starts in block 0, so finding it in block 1 afterwards shows that the press on
    // the second line moved it.
    m_Pane->moveCursor(QTextCursor::Start);
    const QTextBlock second = m_Pane->document()->lastBlock();
    const QPoint onSecondLine = m_Pane->cursorRect(QTextCursor(second)).center() + QPoint(20, 0);

    // Armed for every button, so a menu that should not show is dismissed, not waited on.
    const auto seen = answerNextMenu(QString());
    // Built by hand because QTest::mouseClick() does not give back the event, and the test has to
    // read whether the press was accepted.
    QMouseEvent press(QEvent::MouseButtonPress, onSecondLine, m_Pane->viewport()->mapToGlobal(onSecondLine), button,
                      button, Qt::NoModifier);
    QCoreApplication::sendEvent(m_Pane->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, onSecondLine, m_Pane->viewport()->mapToGlobal(onSecondLine), button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_Pane->viewport(), &release);

    QCOMPARE(seen->shown, menuShown);
    // For the left and middle buttons no event loop has turned yet, so the armed answer may not
    // have run; this check sees an open menu by itself.
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(m_Pane->toPlainText(), QStringLiteral("first line\nsecond line"));
    // The base class places the cursor for a left press and declines every other
    // button; a declined press travels on to the host, so it ends unaccepted.
    if (button == Qt::LeftButton) {
        QCOMPARE(m_Pane->textCursor().blockNumber(), 1);
    } else {
        QVERIFY(!press.isAccepted());
        QCOMPARE(m_Pane->textCursor().blockNumber(), 0);
    }
}

QTEST_MAIN(TestLogger)
#include "tst_logger.moc"
