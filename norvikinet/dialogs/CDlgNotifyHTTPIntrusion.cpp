// The intrusion notice: its template, the details of the record, its remembered hiding.
#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>

#include <norvikinet/dialogs/detail/NoticeTemplate.h>
#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/http_server/ERegKey.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/resources/MessageIds.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QShowEvent>

namespace norvik {
namespace {

// Shows one intrusion record in a modal dialog and remembers, in a setting, the wish not to be
// warned again. DoModal consults the setting first; if the notice may appear, showing it leads
// through showEvent and OnInitDialog to the text from DetailsText. Confirming passes from accept
// to OnOK, which reads the box and then writes the setting. The stored value says "hide" while
// MustShow and SetMustShow speak of showing, so both negate it.
ERegValue HideValue()
{
    return ERegKey(dialogs::detail::kSettingsKey, ERegKey::kRootToolsSettings)["HideIntrusionMsg"];
}

Chaine TypeText(std::int32_t type)
{
    switch (type) {
        case sIntrusionInfos::IntrusionRemote:
            return LoadString(msg::kIntrusionRemoteAccess);
        case sIntrusionInfos::IntrusionSyntax:
            return LoadString(msg::kIntrusionSyntaxError);
        case sIntrusionInfos::IntrusionInvalidRequest:
            return LoadString(msg::kIntrusionInvalidRequest);
        case sIntrusionInfos::IntrusionInvalidReferer:
            return LoadString(msg::kIntrusionInvalidReferer);
        case sIntrusionInfos::IntrusionInconsistentHeader:
            return LoadString(msg::kIntrusionInconsistentHeader);
        case sIntrusionInfos::IntrusionRequestTooLarge:
            return LoadString(msg::kIntrusionRequestTooLarge);
        default:
            // A kind this dialog does not know is still shown, by its number.
            return Chaine::Format("%d", static_cast<int>(type));
    }
}

}  // namespace

CDlgNotifyHTTPIntrusion::CDlgNotifyHTTPIntrusion(const EHTTPServer::sIntrusionInfos& infos,
                                                 QWidget* parent)
    : QDialog(parent), m_infos(infos)
{
    const auto controls = dialogs::detail::BuildNoticeTemplate(*this, kTemplateId);
    m_details = controls.details;
    m_dontWarnBox = controls.dontWarn;
    // Must follow the two assignments above, since the exchange does nothing while the box pointer
    // is null. Called from a constructor, it runs this class's version even if a derived class
    // overrides it.
    DoDataExchange(false);
}

CDlgNotifyHTTPIntrusion::~CDlgNotifyHTTPIntrusion() = default;

int CDlgNotifyHTTPIntrusion::DoModal()
{
    // A hidden notice gives the same result as a confirmed one, so the caller cannot tell them
    // apart.
    if (!MustShow()) return kResultOk;
    return exec() == QDialog::Accepted ? kResultOk : kResultCancel;
}

bool CDlgNotifyHTTPIntrusion::MustShow()
{
    return !HideValue().GetBool(false);
}

void CDlgNotifyHTTPIntrusion::SetMustShow(bool show)
{
    HideValue().SetBool(!show);
}

Chaine CDlgNotifyHTTPIntrusion::DetailsText(const EHTTPServer::sIntrusionInfos& infos)
{
    Chaine text = LoadString(msg::kIntrusionLabelType) + TypeText(infos.type) + "\r\n";
    // An address value of zero leaves out the client line too, and no host name is looked up.
    if (infos.AddressValue() != 0) {
        sockaddr_in& address = const_cast<platform::SockAddrStorage&>(infos.address).Get();
        text +=
            LoadString(msg::kIntrusionLabelAddress) + platform::DottedAddressOf(address) + "\r\n";
        const Chaine host = platform::HostNameOf(address);
        if (!host.IsEmpty()) text += LoadString(msg::kIntrusionLabelClient) + host + "\r\n";
    }
    if (!infos.uri.IsEmpty()) text += LoadString(msg::kIntrusionLabelUri) + infos.uri + "\r\n";
    if (!infos.method.IsEmpty()) {
        text += LoadString(msg::kIntrusionLabelMethod) + infos.method + "\r\n";
    }
    if (infos.header.Size() > 0) {
        text += LoadString(msg::kIntrusionLabelHeader) + "\r\n";
        for (unsigned int i = 0; i < infos.header.Size(); ++i) {
            text += "\t" + infos.header.FromPos(i).AsChaine() + "\r\n";
        }
    }
    return text;
}

void CDlgNotifyHTTPIntrusion::accept()
{
    OnOK();
}

void CDlgNotifyHTTPIntrusion::DoDataExchange(bool save)
{
    // Without a box m_dontWarn keeps its value, which starts as false.
    if (m_dontWarnBox == nullptr) return;
    if (save) {
        m_dontWarn = m_dontWarnBox->isChecked();
    } else {
        m_dontWarnBox->setChecked(m_dontWarn);
    }
}

bool CDlgNotifyHTTPIntrusion::OnInitDialog()
{
    if (m_details != nullptr) {
        // The box breaks lines at LF; a CR left in would show as a mark in some fonts.
        QString shown = dialogs::detail::ToQString(DetailsText(m_infos));
        shown.replace("\r\n", "\n");
        m_details->setPlainText(shown);
    }
    return true;
}

void CDlgNotifyHTTPIntrusion::OnOK()
{
    // Has to come before the setting is written, or a tick made by the user would be missed. A
    // ticked box gives m_dontWarn true, then SetMustShow(false), then a stored true.
    DoDataExchange(true);
    SetMustShow(!m_dontWarn);
    // Names the base class because this class's accept calls OnOK, and a plain accept() would
    // recurse without end.
    QDialog::accept();
}

void CDlgNotifyHTTPIntrusion::showEvent(QShowEvent* event)
{
    // Qt can send a show event each time the dialog is shown again; the flag keeps the details
    // from being filled twice.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

}  // namespace norvik
