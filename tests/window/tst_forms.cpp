// The two designer forms as uic builds them, and the progress dialog around the second.
#include "ui_mainwindow.h"
#include "ui_uploaddialog.h"
#include "window/uploaddialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

// QtTest runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot named like it without the suffix. The tests set up their forms and
// dialogs on local objects, so no widget carries over from one test to the next.
class FormsTest : public QObject
{
    Q_OBJECT

private slots:
    void mainFormWidget_data();
    void mainFormWidget();
    void mainFormWindowProperties();
    void mainFormWidgetProperties();
    void mainFormStackingOrder();
    void formsKeepAnObjectNameAlreadySet();
    void uploadDialogDefaults();
    void updateProgress_data();
    void updateProgress();
    void loadingAnimationIsEmbedded();
};

void FormsTest::mainFormWidget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");

    // The object name doubles as the row's label and as the first column. A C string streamed into
    // test data is stored as a QString, so it fits the QString columns.
    const auto row = [](const char* name, const char* className, const char* parent, QRect geometry) {
        QTest::newRow(name) << name << className << parent << geometry;
    };
    row("ChooseMetadata", "QPushButton", "centralWidget", QRect(10, 20, 111, 61));
    row("OutputLog", "LoggerTextEdit", "centralWidget", QRect(0, 320, 731, 151));
    row("groupBox", "QGroupBox", "centralWidget", QRect(10, 100, 711, 211));
    row("ModPreview", "QLabel", "groupBox", QRect(210, 20, 141, 141));
    // The button lies on the bottom strip of the preview: the preview spans y 20 to 160 and the
    // button y 140 to 160, both from x 210 and 141 wide.
    row("ChangePreview", "QPushButton", "groupBox", QRect(210, 140, 141, 21));
    row("ModName", "QLabel", "groupBox", QRect(10, 30, 191, 16));
    row("ModVersion", "QLabel", "groupBox", QRect(10, 50, 191, 16));
    // The visibility label stands above its box, both as wide as the preview: the texts of a
    // Linux desktop's fonts do not fit beside each other in that column.
    row("ModVisibility", "QComboBox", "groupBox", QRect(210, 181, 141, 21));
    // At 17 pixels high from y 164 the label ends at y 180, so the box starting at y 181 follows
    // without gap or overlap.
    row("label", "QLabel", "groupBox", QRect(210, 164, 141, 17));
    row("ModTags", "QListWidget", "groupBox", QRect(10, 90, 181, 111));
    row("TagsLabel", "QLabel", "groupBox", QRect(10, 70, 191, 16));
    // Its parent is the central widget although it is drawn over the group box, so its position
    // counts from the central widget's corner. mainFormStackingOrder() checks the overlap.
    row("ModDescription", "ModDescriptionTextEdit", "centralWidget", QRect(380, 120, 331, 181));
    row("ChangeNotes", "ReleaseNotesTextEdit", "centralWidget", QRect(380, 10, 341, 81));
    row("SubmitButton", "QPushButton", "centralWidget", QRect(130, 20, 121, 61));
    row("ViewButton", "QPushButton", "centralWidget", QRect(260, 20, 111, 61));
}

void FormsTest::mainFormWidget()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);

    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);

    // The search goes through the whole tree, not just direct children, so a count of one also
    // rules out a second widget with the same name deeper down.
    const QList<QWidget*> matches = host.findChildren<QWidget*>(name);
    QCOMPARE(matches.size(), 1);
    QWidget* widget = matches.first();
    // The meta object names the widget's real class, so a plain base widget in place of
    // LoggerTextEdit or ModDescriptionTextEdit fails here. QCOMPARE compares C strings by their
    // text, not their addresses.
    QCOMPARE(widget->metaObject()->className(), qPrintable(className));
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
}

void FormsTest::mainFormWindowProperties()
{
    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);

    QCOMPARE(host.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(host.windowTitle(), QStringLiteral("Hollowmere Mod Uploader"));
    QCOMPARE(host.windowModality(), Qt::NonModal);
    QCOMPARE(host.size(), QSize(730, 470));
    QCOMPARE(host.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(host.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(host.sizePolicy().horizontalStretch(), 0);
    QCOMPARE(host.sizePolicy().verticalStretch(), 0);
    QVERIFY(host.acceptDrops());
    QCOMPARE(host.centralWidget(), ui.centralWidget);
    QCOMPARE(ui.centralWidget->objectName(), QStringLiteral("centralWidget"));
    // No bars of any kind: the window is the fixed form alone.
    QVERIFY(!host.menuWidget());
    // statusBar() would create a bar merely by being asked, so the children are searched instead.
    QVERIFY(!host.findChild<QStatusBar*>());
    QVERIFY(!host.findChild<QToolBar*>());
}

void FormsTest::mainFormWidgetProperties()
{
    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);

    QCOMPARE(ui.ChooseMetadata->text(), QStringLiteral("Choose Mod..."));
    QCOMPARE(ui.groupBox->title(), QStringLiteral("Mod Information"));
    QCOMPARE(ui.ChangePreview->text(), QStringLiteral("Change"));
    QCOMPARE(ui.ModName->text(), QStringLiteral("Name:"));
    QCOMPARE(ui.ModVersion->text(), QStringLiteral("Version:"));
    QCOMPARE(ui.label->text(), QStringLiteral("Visibility:"));
    QCOMPARE(ui.TagsLabel->text(), QStringLiteral("Tags:"));
    QCOMPARE(ui.SubmitButton->text(), QStringLiteral("Upload Mod"));
    QCOMPARE(ui.ViewButton->text(), QStringLiteral("View Mod"));

    QVERIFY(ui.OutputLog->isReadOnly());
    QVERIFY(!ui.OutputLog->autoFillBackground());

    QVERIFY(ui.ModPreview->text().isEmpty());
    QVERIFY(ui.ModPreview->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!ui.ModPreview->movie());
    QVERIFY(ui.ModPreview->autoFillBackground());
    QVERIFY(ui.ModPreview->hasScaledContents());
    QCOMPARE(ui.ModPreview->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

    const QString styleSheet
        = QStringLiteral("#ChangePreview\n{\nbackground: rgba(200, 200, 200, 225);\nborder: none;\n"
                         "font-weight: bold;\n}\n\n#ChangePreview:hover\n{\nbackground: rgb(150, "
                         "150, 150);\nborder: none;\nfont-weight: bold;\n}");
    // The length pins the expected text itself, so a slip in the long literal shows up here and
    // not as a mismatch in the form.
    QCOMPARE(styleSheet.size(), 180);
    QCOMPARE(ui.ChangePreview->styleSheet(), styleSheet);
    QCOMPARE(ui.ChangePreview->layoutDirection(), Qt::LeftToRight);
    QVERIFY(!ui.ChangePreview->isDefault());
    QVERIFY(!ui.ChangePreview->isFlat());

    QCOMPARE(ui.ModName->frameShadow(), QFrame::Plain);
    QVERIFY(!ui.ModDescription->acceptDrops());
    QVERIFY(!ui.ChangeNotes->acceptDrops());

    // The form leaves filling the lists to the window.
    QCOMPARE(ui.ModVisibility->count(), 0);
    QCOMPARE(ui.ModVisibility->currentIndex(), -1);
    QCOMPARE(ui.ModTags->count(), 0);

    const QList<QWidget*> widgets = ui.centralWidget->findChildren<QWidget*>();
    for (const QWidget* widget : widgets)
        QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
}

void FormsTest::mainFormStackingOrder()
{
    QMainWindow host;
    Ui_MainWindow ui;
    ui.setupUi(&host);

    // raise() moves a widget to the end of its parent's children, so their order is the stacking order.
    QStringList order;
    for (const QObject* child : ui.centralWidget->children()) {
        if (child->isWidgetType())
            order.append(child->objectName());
    }
    QCOMPARE(order,
             QStringList({ "groupBox", "ChooseMetadata", "OutputLog", "ModDescription", "ChangeNotes", "SubmitButton",
                           "ViewButton" }));

    // The description editor lies inside the group box's area yet above it.
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(ui.groupBox->geometry().contains(ui.ModDescription->geometry()));
    // childAt() finds visible widgets, so the window has to be shown first. With the editor at
    // (380, 120) and 331 by 181 in size, the point asked for is (545, 210); the answer may be a
    // widget inside the editor, which the last check accepts.
    const QWidget* onTop = ui.centralWidget->childAt(ui.ModDescription->geometry().center());
    QVERIFY(onTop);
    QVERIFY(onTop == ui.ModDescription || ui.ModDescription->isAncestorOf(onTop));
}

void FormsTest::formsKeepAnObjectNameAlreadySet()
{
    QMainWindow window;
    // The name has to be set before setupUi(), which fills in its own name just where none is set,
    // as the unnamed dialog below shows.
    window.setObjectName(QStringLiteral("Uploader"));
    Ui_MainWindow mainForm;
    mainForm.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("Uploader"));

    QDialog dialog;
    dialog.setObjectName(QStringLiteral("Progress"));
    Ui_UploadDialog dialogForm;
    dialogForm.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("Progress"));

    QDialog unnamed;
    Ui_UploadDialog unnamedForm;
    unnamedForm.setupUi(&unnamed);
    QCOMPARE(unnamed.objectName(), QStringLiteral("UploadDialog"));
}

void FormsTest::uploadDialogDefaults()
{
    // Declared before the dialog, the parent is destroyed after it. The other way round the parent
    // would delete a dialog that lives on the stack.
    QWidget parent;
    UploadDialog dialog(&parent);

    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(dialog.objectName(), QStringLiteral("UploadDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.size(), QSize(312, 67));
    QVERIFY(dialog.isModal());
    QVERIFY(dialog.findChildren<QAbstractButton*>().isEmpty());

    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("UploadProgress"));
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(10, 20, 301, 23));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    // 24 is the value the form starts with; updateProgress_data() uses it to show that a rejected
    // value changes nothing.
    QCOMPARE(bar->value(), 24);
}

void FormsTest::updateProgress_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");

    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("half") << 50 << 50;
    QTest::newRow("done") << 100 << 100;
    // The bar ignores a value outside 0 to 100 rather than clamping it: -1 leaves the starting 24
    // and does not become 0, and 101 does not become 100.
    QTest::newRow("below the range: unchanged") << -1 << 24;
    QTest::newRow("above the range: unchanged") << 101 << 24;
}

void FormsTest::updateProgress()
{
    QFETCH(int, value);
    QFETCH(int, shown);

    UploadDialog dialog;
    dialog.UpdateProgress(value);
    QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("UploadProgress"))->value(), shown);
}

void FormsTest::loadingAnimationIsEmbedded()
{
    QMovie movie(QStringLiteral(":/resources/images/loading.gif"));
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    // The movie is never started here, so the first frame has to be loaded before its image can be
    // examined.
    QVERIFY(movie.jumpToFrame(0));
    QVERIFY(!movie.currentImage().isNull());
    // A square picture keeps its proportions when the main window scales it to 71 by 71.
    QCOMPARE(movie.currentImage().width(), movie.currentImage().height());
}

// The class is declared in a source file, so the code moc generates for it has to be included at
// the end for the test to link.
QTEST_MAIN(FormsTest)
#include "tst_forms.moc"
