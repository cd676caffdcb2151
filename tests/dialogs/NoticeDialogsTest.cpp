// The notice dialogs on the offscreen platform: the box stored on OK only, a hidden notice
// returning at once, the details text of intrusion records, and the layout (every text fits,
// nothing overlaps), with a screenshot of each dialog in each language for the eye.
#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>

#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/http_server/ERegKey.h>
#include <norvikinet/platform/CodePage.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/SockAddrIn.h>

#include "dialogs/ModalDriver.h"
#include "support/ScratchDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norvik {
namespace {

using test::DriveModal;
using test::ScratchDir;

// Expected texts are written here as UTF-8 literals, while the library's strings use the native
// code page. Without this step any text with an accent would compare unequal.
Chaine Native(const char* utf8)
{
    return platform::Utf8ToNative(utf8);
}

// Goes through UTF-8 because QString::fromStdString decodes its input as UTF-8; native bytes
// handed over directly would garble the accents.
QString ToQ(const Chaine& native)
{
    return QString::fromStdString(platform::NativeToUtf8(std::string_view(native)));
}

// Builds a new key object on each call, so a check made after a dialog has closed does not go
// through an object held from before it opened.
ERegValue Setting(const char* name)
{
    return ERegKey("HTTPServerSettings", ERegKey::kRootToolsSettings)[name];
}

class NoticeDialogsTest : public ::testing::Test {
protected:
    // Points the configuration at the scratch directory before the test body touches a setting.
    // French is forced because most expected texts are in French, whatever the locale of the run.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        // Must be read before the next line overwrites it, since TearDown puts this value back.
        m_language = GetInterfaceLanguage();
        SetInterfaceLanguage(kLangFrench);
    }
    // GoogleTest calls this even after a failed ASSERT has left the test body early, so a language
    // set halfway through a loop does not leak into the next test.
    void TearDown() override
    {
        SetInterfaceLanguage(m_language);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // A member rather than a local of SetUp: it lives until the fixture is destroyed, after
    // TearDown has unset the variable holding its path.
    ScratchDir m_dir;
    LanguageId m_language = kLangFrench;
};

sIntrusionInfos Record(std::int32_t type, unsigned char a, unsigned char b, unsigned char c,
                       unsigned char d)
{
    sIntrusionInfos infos;
    infos.type = type;
    platform::SetIPv4(infos.address.Get(), a, b, c, d, 40000);
    return infos;
}

// Delivers the key straight to the dialog, whichever control has the focus. sendEvent is
// synchronous, so the dialog has handled the key when this returns.
void PressEscape(QDialog& dialog)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
}

// Controls are found by object name, which is their numeric identifier as text. The tests reach
// the buttons the same way: "1" is OK and "2" is Annuler.
QCheckBox& Box(QDialog& dialog)
{
    auto* box = dialog.findChild<QCheckBox*>("28150");
    EXPECT_NE(box, nullptr);
    return *box;
}

// Each row starts without a stored value, opens a new dialog, acts on it from inside its modal
// loop through DriveModal, then checks the return value, the stored setting and what MustShow
// makes of it.
TEST_F(NoticeDialogsTest, OnlyOkStoresTheBox)
{
    // TickOk clicks the box once and ClearOk twice, so that it ends up unticked. The other three
    // tick the box and then leave without OK.
    enum Action { TickOk, ClearOk, Cancel, Escape, Close };
    struct Case {
        const char* name;
        bool intrusion;
        Action action;
        // 1 when OK was pressed, 2 for each way of leaving without it.
        int result;
        const char* stored;  // null: nothing stored
    };
    // The intrusion notice has no Cancel row because it has no button "2"; the layout test checks
    // that.
    const Case cases[] = {
        {"intrusion, ticked, OK", true, TickOk, 1, "1"},
        {"intrusion, cleared, OK", true, ClearOk, 1, "0"},
        {"intrusion, Escape", true, Escape, 2, nullptr},
        {"intrusion, window closed", true, Close, 2, nullptr},
        {"start, ticked, OK", false, TickOk, 1, "1"},
        {"start, cleared, OK", false, ClearOk, 1, "0"},
        {"start, Annuler", false, Cancel, 2, nullptr},
        {"start, Escape", false, Escape, 2, nullptr},
        {"start, window closed", false, Close, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* value = c.intrusion ? "HideIntrusionMsg" : "HideStartMsg";
        // Needed between rows: the first one stores "1", and with that still in place the next
        // intrusion dialog would return at once without showing a window.
        Setting(value).Delete();
        const auto infos = Record(sIntrusionInfos::IntrusionRemote, 127, 0, 0, 1);
        // The pointer owns the dialog while the lambda keeps the concrete type, as DoModal is not
        // a member of QDialog. It is declared outside the branches so that the dialog outlives the
        // DriveModal call.
        std::unique_ptr<QDialog> dialog;
        std::function<int()> modal;
        if (c.intrusion) {
            auto* d = new CDlgNotifyHTTPIntrusion(infos);
            dialog.reset(d);
            modal = [d] { return d->DoModal(); };
        } else {
            auto* d = new CDlgNotifyHTTPStart();
            dialog.reset(d);
            modal = [d] { return d->DoModal(); };
        }
        bool startedClear = false;
        const auto outcome = DriveModal(modal, [&](QDialog& shown) {
            QCheckBox& box = Box(shown);
            // Read before any click, so it records the state in which the dialog opened.
            startedClear = !box.isChecked();
            switch (c.action) {
                case TickOk:
                    box.click();
                    shown.findChild<QPushButton*>("1")->click();
                    break;
                case ClearOk:
                    box.click();
                    // The second click unticks the box again. OK then has to store an explicit
                    // "0", which differs from storing nothing.
                    box.click();
                    shown.findChild<QPushButton*>("1")->click();
                    break;
                case Cancel:
                    box.click();
                    shown.findChild<QPushButton*>("2")->click();
                    break;
                case Escape:
                    // Ticked before leaving, as in the Cancel and Close cases: the missing value
                    // afterwards then proves that a changed box was discarded.
                    box.click();
                    PressEscape(shown);
                    break;
                case Close:
                    box.click();
                    // Sends the dialog a close event, as the window's own close button does.
                    shown.close();
                    break;
            }
        });
        EXPECT_TRUE(outcome.appeared);
        // At its bound DriveModal rejects the dialog, and a rejected notice returns 2. Without
        // this check an action that had no effect could pass for a cancelled dialog.
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_TRUE(startedClear);
        EXPECT_EQ(outcome.result, c.result);
        // Checks that the value does not exist at all; a stored "0" would be a failure here,
        // although MustShow would answer the same.
        if (c.stored == nullptr) {
            EXPECT_FALSE(Setting(value).Exists());
        } else {
            EXPECT_EQ(Setting(value).GetString(), Chaine(c.stored));
        }
        const bool mustShow =
            c.intrusion ? CDlgNotifyHTTPIntrusion::MustShow() : CDlgNotifyHTTPStart::MustShow();
        // Only a stored "1" hides the notice. Both "0" and a missing value leave it shown.
        EXPECT_EQ(mustShow, c.action != TickOk);
    }
}

// Counts the widgets that are shown while it is installed.
class ShowCounter : public QObject {
public:
    // Counts Show events, so a widget shown twice counts twice.
    int shown = 0;
    // Installed on the application object, the filter sees the events of the GUI thread's objects
    // before their receivers do. Returning false passes each event on, so counting does not change
    // what happens.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) ++shown;
        return false;
    }
};

// Hides each notice through its own setter, then calls DoModal directly. No driver is needed
// because no loop should start.
TEST_F(NoticeDialogsTest, AHiddenNoticeReturnsOkWithoutAWindow)
{
    struct Case {
        const char* name;
        bool intrusion;
    };
    for (const Case& c : {Case{"intrusion", true}, Case{"start", false}}) {
        SCOPED_TRACE(c.name);
        if (c.intrusion) {
            CDlgNotifyHTTPIntrusion::SetMustShow(false);
            // The setter takes "show" while the value stores "hide", hence false in and true out.
            // The default of false makes a missing value fail the check.
            EXPECT_TRUE(Setting("HideIntrusionMsg").GetBool(false));
        } else {
            CDlgNotifyHTTPStart::SetMustShow(false);
            EXPECT_TRUE(Setting("HideStartMsg").GetBool(false));
        }
        const auto infos = Record(sIntrusionInfos::IntrusionRemote, 127, 0, 0, 1);
        ShowCounter counter;
        qApp->installEventFilter(&counter);
        // The answer must be that of OK, so that a caller goes on as if the user had agreed.
        const int result = c.intrusion ? CDlgNotifyHTTPIntrusion(infos).DoModal()
                                       : CDlgNotifyHTTPStart().DoModal();
        // Removed before the checks and before the last dialog of this test, so the count covers
        // the DoModal call alone.
        qApp->removeEventFilter(&counter);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(counter.shown, 0);
    }
    // Shown again once allowed.
    CDlgNotifyHTTPStart::SetMustShow(true);
    CDlgNotifyHTTPStart dialog;
    const auto outcome =
        DriveModal([&] { return dialog.DoModal(); }, [](QDialog& d) { d.reject(); });
    EXPECT_TRUE(outcome.appeared);
    EXPECT_EQ(outcome.result, 2);
}

TEST_F(NoticeDialogsTest, DetailsOfARemoteClient)
{
    const auto local = Record(sIntrusionInfos::IntrusionRemote, 127, 0, 0, 1);
    const Chaine host = platform::HostNameOf(const_cast<sIntrusionInfos&>(local).address.Get());
    // Stops here because without a name the expected client line would have nothing to compare
    // with.
    ASSERT_FALSE(host.IsEmpty()) << "127.0.0.1 has no name in /etc/hosts";
    struct Case {
        const char* name;
        sIntrusionInfos infos;
        Chaine expected;
    };
    const Case cases[] = {
        {"loopback, with its name", local,
         Native("Type: Accès depuis une machine distante\r\nAdresse: 127.0.0.1\r\nClient: ") +
             host + "\r\n"},
        {"no address: neither address nor client",
         Record(sIntrusionInfos::IntrusionRemote, 0, 0, 0, 0),
         Native("Type: Accès depuis une machine distante\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDlgNotifyHTTPIntrusion::DetailsText(c.infos), c.expected);
        // The box shows the same lines once the dialog is up.
        CDlgNotifyHTTPIntrusion dialog(c.infos);
        // Shown without DoModal, so no loop runs and the test can read the controls straight away.
        dialog.show();
        auto* box = dialog.findChild<QPlainTextEdit*>("28149");
        ASSERT_NE(box, nullptr);
        // The details text ends its lines with CR LF, whereas QPlainTextEdit gives its text back
        // with bare line feeds; the expected text is converted before comparing.
        EXPECT_EQ(box->toPlainText(), ToQ(c.expected).replace("\r\n", "\n"));
        EXPECT_TRUE(box->isReadOnly());
        // With wrapping off, one header line stays one line on screen, and the scroll bar gives
        // access to its end.
        EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        dialog.hide();
    }
}

TEST_F(NoticeDialogsTest, DetailsOfAForeignRefererListEveryHeaderLine)
{
    // The zero address keeps the address and client lines out, so the text goes from the type
    // directly to the URI.
    auto infos = Record(sIntrusionInfos::IntrusionInvalidReferer, 0, 0, 0, 0);
    infos.uri = "/form.pdf?x=1";
    infos.method = "GET";
    infos.header.Set(
        Chaine("Host: 127.0.0.1:8080\r\nReferer: http://example.com/page\r\n"
               "User-Agent: test\r\nAccept: */*\r\nX-Empty: \r\n"));
    // The header with an empty value counts as well. Checking the number first keeps the loop
    // below from passing over a line that was lost in parsing.
    ASSERT_EQ(infos.header.Size(), 5u);
    Chaine expected = Native(
        "Type: Référence (Referer) non valide\r\n"
        "URI demandé: /form.pdf?x=1\r\n"
        "Méthode: GET\r\n"
        "Entête: \r\n");
    for (unsigned int i = 0; i < infos.header.Size(); ++i) {
        // Header lines follow in their stored order, each after a tab. Taking them from AsChaine
        // leaves the exact form of an empty value to the header class.
        expected += "\t" + infos.header.FromPos(i).AsChaine() + "\r\n";
    }
    EXPECT_EQ(CDlgNotifyHTTPIntrusion::DetailsText(infos), expected);
    const Chaine text = CDlgNotifyHTTPIntrusion::DetailsText(infos);
    // Compared with literal text, because the loop above uses AsChaine on the expected side and
    // could hide a mistake made there.
    EXPECT_NE(text.Find("\tReferer: http://example.com/page\r\n"), -1);
    EXPECT_NE(text.Find("\tHost: 127.0.0.1:8080\r\n"), -1);
}

TEST_F(NoticeDialogsTest, EveryTypeHasItsTextInBothLanguages)
{
    struct Case {
        std::int32_t type;
        const char* text;
    };
    // The last row has a type without a text of its own: the number itself is shown, so 42 gives
    // "42".
    const Case cases[] = {
        {sIntrusionInfos::IntrusionRemote, "Accès depuis une machine distante"},
        {sIntrusionInfos::IntrusionSyntax, "Erreur de syntaxe dans la requête"},
        {sIntrusionInfos::IntrusionInvalidRequest, "Requête non valide"},
        {sIntrusionInfos::IntrusionInvalidReferer, "Référence (Referer) non valide"},
        {sIntrusionInfos::IntrusionInconsistentHeader, "Données d'entête incohérentes"},
        // The Swiss German table lacks this one: the French text stands in.
        {sIntrusionInfos::IntrusionRequestTooLarge, "Requête trop grande"},
        {42, "42"},
    };
    // Both languages expect the same strings, since the Swiss German interface shows the French
    // texts for these types.
    for (const LanguageId lang : {kLangFrench, kLangSwissGerman}) {
        SetInterfaceLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(lang) + " type " + std::to_string(c.type));
            EXPECT_EQ(CDlgNotifyHTTPIntrusion::DetailsText(Record(c.type, 0, 0, 0, 0)),
                      Native("Type: ") + Native(c.text) + "\r\n");
        }
    }
}

// Every text of a dialog fits its control and no two controls overlap.
void ExpectLaidOut(QDialog& dialog)
{
    // Child geometry is relative to the parent. Only direct children are collected below, so their
    // rectangles and this one share the same origin.
    const QRect inside(QPoint(0, 0), dialog.size());
    std::vector<QWidget*> controls;
    for (QObject* o : dialog.children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Leaves out children that are not widgets, such as layouts, and those that are windows of
        // their own.
        if (w != nullptr && !w->isWindow()) controls.push_back(w);
    }
    // Keeps the loops below from passing on a dialog that is empty or only half built. The ASSERT
    // leaves this helper only; the calling test goes on.
    ASSERT_GE(controls.size(), 6u);
    for (QWidget* w : controls) {
        SCOPED_TRACE(w->metaObject()->className() + std::string(" ") +
                     w->objectName().toStdString());
        EXPECT_TRUE(inside.contains(w->geometry())) << "outside the dialog";
        // A wrapped label has no single right width, so the test asks how tall the text becomes at
        // the present width and compares that with the height given.
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->wordWrap()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "text cut";
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width()) << "text cut";
            EXPECT_LE(w->sizeHint().height(), w->height()) << "text cut";
        }
        for (QWidget* other : controls) {
            if (other != w) {
                // Touching is allowed: a control covering columns 0 to 9 and one starting at
                // column 10 share no pixel. Each pair is tested in both orders, so an overlap is
                // reported under both controls.
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << "overlaps " << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(NoticeDialogsTest, LayoutFitsInBothLanguagesAndScreenshots)
{
    const std::filesystem::path folder(NORVIKINET_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    auto infos = Record(sIntrusionInfos::IntrusionInvalidReferer, 127, 0, 0, 1);
    infos.uri = "/form.pdf";
    infos.method = "GET";
    // The Referer is long on purpose, so that the picture shows a line wider than the details box.
    infos.header.Set(
        Chaine("Host: 127.0.0.1:8080\r\nReferer: http://attacker.example.com/"
               "a/rather/long/path/that/needs/the/horizontal/scroll/bar?q=1\r\n"
               "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nAccept: */*\r\n"));
    struct Case {
        LanguageId lang;
        const char* suffix;
    };
    for (const Case& c : {Case{kLangFrench, "fr"}, Case{kLangSwissGerman, "de-CH"}}) {
        // Set before the dialogs are built, so that both are constructed under the language being
        // tested.
        SetInterfaceLanguage(c.lang);
        {
            SCOPED_TRACE(std::string("intrusion ") + c.suffix);
            CDlgNotifyHTTPIntrusion dialog(infos);
            dialog.show();
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Avertissement de sécurité"));
            // This notice only informs, so it offers OK and nothing to cancel.
            EXPECT_EQ(dialog.findChild<QPushButton*>("2"), nullptr);
            ExpectLaidOut(dialog);
            const auto file = folder / (std::string("notice-intrusion-") + c.suffix + ".png");
            // grab renders the widget into a pixmap, which needs no visible screen. save returns
            // false when the file cannot be written, and that fails the test.
            EXPECT_TRUE(dialog.grab().save(QString::fromStdString(file.string())));
            dialog.hide();
        }
        {
            SCOPED_TRACE(std::string("start ") + c.suffix);
            CDlgNotifyHTTPStart dialog;
            dialog.show();
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Avertissement de sécurité"));
            // An ASSERT because the next line dereferences the button.
            ASSERT_NE(dialog.findChild<QPushButton*>("2"), nullptr);
            EXPECT_EQ(dialog.findChild<QPushButton*>("2")->text(), "Annuler");
            EXPECT_TRUE(dialog.findChild<QPushButton*>("1")->isDefault());
            ExpectLaidOut(dialog);
            const auto file = folder / (std::string("notice-start-") + c.suffix + ".png");
            EXPECT_TRUE(dialog.grab().save(QString::fromStdString(file.string())));
            dialog.hide();
        }
    }
}

}  // namespace
}  // namespace norvik
