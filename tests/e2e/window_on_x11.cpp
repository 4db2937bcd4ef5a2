// The window as the xcb platform puts it on an X display: fixed in size for
// the window manager, and every fixed text of both forms shown whole in the
// fonts of a Linux desktop. Run by run_on_xvfb.sh: the offscreen platform has
// other fonts and sets no window manager hints.
#include "window/mainwindow.h"
#include "window/uploaddialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionProgressBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <steam/steam_test_control.h>

namespace {

// One fixed text and the room its widget gives it, both in pixels.
struct Fit
{
    QString where;
    QString text;
    int needed;
    int room;
};

class TextFits
{
public:
    // A label's text runs across its contents, less its margins.
    void label(const QLabel* label)
    {
        const int room = label->contentsRect().width() - 2 * label->margin();
        add(label->objectName(), label->text(), label->fontMetrics().horizontalAdvance(label->text()), room);
    }

    // The style adds its bevel, margins and, in a bold style sheet, its own font.
    void button(const QPushButton* button)
    {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QFontMetrics metrics = button->fontMetrics();
        const QSize contents(metrics.horizontalAdvance(button->text()), metrics.height());
        const int needed = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, button).width();
        add(button->objectName(), button->text(), needed, button->width());
    }

    // Every entry must fit the closed box, beside the style's frame and arrow.
    void comboBox(const QComboBox* box)
    {
        for (int index = 0; index < box->count(); ++index) {
            const QString text = box->itemText(index);
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.frame = box->hasFrame();
            option.currentText = text;
            const QFontMetrics metrics = box->fontMetrics();
            const QSize contents(metrics.horizontalAdvance(text), metrics.height());
            const int needed = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, box).width();
            add(box->objectName(), text, needed, box->width());
        }
    }

    // Fusion draws the title bold; measured so, whatever the style does.
    void groupBoxTitle(const QGroupBox* group)
    {
        QFont bold = group->font();
        bold.setBold(true);
        const QString text = group->title() + QLatin1Char(' ');
        const QFontMetrics metrics(bold);
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QSize contents(metrics.horizontalAdvance(text), metrics.height());
        const int needed = group->style()->sizeFromContents(QStyle::CT_GroupBox, &option, contents, group).width();
        add(group->objectName(), group->title(), needed, group->width());
    }

    // An item's text starts beside its check box, within the focus frame's margins, and may
    // run to the viewport's edge: an item is only as wide as its own text needs.
    void listItems(const QListWidget* list)
    {
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem* item = list->item(row);
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.font = list->font();
            option.fontMetrics = list->fontMetrics();
            option.rect = list->visualItemRect(item);
            option.text = item->text();
            option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
            option.checkState = item->checkState();
            const QRect textRect = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
            add(list->objectName(), item->text(), list->fontMetrics().horizontalAdvance(item->text()),
                list->viewport()->width() - textRect.left() - 2 * margin);
        }
    }

    // The bar's text at its widest, "100%".
    void progressBar(const QProgressBar* bar)
    {
        QStyleOptionProgressBar option;
        option.initFrom(bar);
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.progress = bar->maximum();
        option.textVisible = true;
        option.text = QStringLiteral("100%");
        const QRect textRect = bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar);
        add(bar->objectName(), option.text, bar->fontMetrics().horizontalAdvance(option.text), textRect.width());
    }

    QStringList cutOff() const
    {
        QStringList lines;
        for (const Fit& fit : m_Fits) {
            if (fit.needed > fit.room)
                lines.append(QStringLiteral("%1 \"%2\": needs %3, has %4")
                                 .arg(fit.where, fit.text)
                                 .arg(fit.needed)
                                 .arg(fit.room));
        }
        return lines;
    }

    int count() const { return m_Fits.size(); }

private:
    void add(const QString& where, const QString& text, int needed, int room)
    {
        m_Fits.append({ where, text, needed, room });
    }

    QList<Fit> m_Fits;
};

template<typename T> T* child(const QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

} // namespace

class WindowOnX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowSizeIsFixed();
    void fixedTextsShowWhole_data();
    void fixedTextsShowWhole();

private:
    QFont m_DefaultFont;
    Display* m_Display = nullptr;
};

void WindowOnX11Test::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_DefaultFont = QApplication::font();
    m_Display = XOpenDisplay(nullptr);
    QVERIFY(m_Display);
}

void WindowOnX11Test::init()
{
    LocalWorkshopTest::Reset();
}

void WindowOnX11Test::cleanup()
{
    QApplication::setFont(m_DefaultFont);
}

void WindowOnX11Test::windowSizeIsFixed()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(730, 470));
    QCOMPARE(window.minimumSize(), QSize(730, 470));
    QCOMPARE(window.maximumSize(), QSize(730, 470));

    // What a window manager reads: the least and the largest size, both the form's.
    XSizeHints hints {};
    long supplied = 0;
    QTRY_VERIFY(XGetWMNormalHints(m_Display, window.winId(), &hints, &supplied) && (hints.flags & PMinSize)
                && (hints.flags & PMaxSize));
    QCOMPARE(QSize(hints.min_width, hints.min_height), QSize(730, 470));
    QCOMPARE(QSize(hints.max_width, hints.max_height), QSize(730, 470));
}

void WindowOnX11Test::fixedTextsShowWhole_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("resolvedFamily"); // empty: whatever the desktop's fonts give

    // Qt's own default under xcb without a desktop theme, and a common desktop default.
    QTest::newRow("Sans Serif, 9 points") << QFont(QStringLiteral("Sans Serif"), 9) << QString();
    QTest::newRow("DejaVu Sans, 10 points")
        << QFont(QStringLiteral("DejaVu Sans"), 10) << QStringLiteral("DejaVu Sans");
}

void WindowOnX11Test::fixedTextsShowWhole()
{
    QFETCH(QFont, font);
    QFETCH(QString, resolvedFamily);
    if (!resolvedFamily.isEmpty())
        QVERIFY2(QFontInfo(font).family() == resolvedFamily,
                 qPrintable(QStringLiteral("%1 is not installed (Debian: fonts-dejavu-core)").arg(resolvedFamily)));
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UploadDialog dialog(&window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    TextFits fits;
    for (const char* name : { "ModName", "ModVersion", "label", "TagsLabel" })
        fits.label(child<QLabel>(&window, name));
    for (const char* name : { "ChooseMetadata", "SubmitButton", "ViewButton", "ChangePreview" })
        fits.button(child<QPushButton>(&window, name));
    fits.groupBoxTitle(child<QGroupBox>(&window, "groupBox"));
    fits.comboBox(child<QComboBox>(&window, "ModVisibility"));
    fits.listItems(child<QListWidget>(&window, "ModTags"));
    fits.progressBar(child<QProgressBar>(&dialog, "UploadProgress"));

    QCOMPARE(fits.count(), 4 + 4 + 1 + 3 + 21 + 1);
    const QStringList cutOff = fits.cutOff();
    QVERIFY2(cutOff.isEmpty(), qPrintable(cutOff.join(QStringLiteral("; "))));
}

QTEST_MAIN(WindowOnX11Test)
#include "window_on_x11.moc"
