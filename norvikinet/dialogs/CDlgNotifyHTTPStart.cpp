// The start notice: its template, its remembered hiding.
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>

#include <norvikinet/dialogs/detail/NoticeTemplate.h>
#include <norvikinet/http_server/ERegKey.h>

#include <QCheckBox>

namespace norvik {
namespace {

// Shows a modal notice unless a stored setting hides it. The setting has the opposite sense of
// MustShow, hence the negations. OK reaches accept(), whose virtual OnOK reads the box, stores it
// and then closes; cancelling stores nothing.
ERegValue HideValue()
{
    return ERegKey(dialogs::detail::kSettingsKey, ERegKey::kRootToolsSettings)["HideStartMsg"];
}

}  // namespace

CDlgNotifyHTTPStart::CDlgNotifyHTTPStart(QWidget* parent) : QDialog(parent)
{
    m_dontWarnBox = dialogs::detail::BuildNoticeTemplate(*this, kTemplateId).dontWarn;
    // The box must exist before this call. A virtual call in a constructor stays in this class, so
    // no derived override runs here.
    DoDataExchange(false);
}

CDlgNotifyHTTPStart::~CDlgNotifyHTTPStart() = default;

int CDlgNotifyHTTPStart::DoModal()
{
    if (!MustShow()) return kResultOk;
    return exec() == QDialog::Accepted ? kResultOk : kResultCancel;
}

bool CDlgNotifyHTTPStart::MustShow()
{
    return !HideValue().GetBool(false);
}

void CDlgNotifyHTTPStart::SetMustShow(bool show)
{
    HideValue().SetBool(!show);
}

void CDlgNotifyHTTPStart::accept()
{
    OnOK();
}

void CDlgNotifyHTTPStart::DoDataExchange(bool save)
{
    if (m_dontWarnBox == nullptr) return;
    if (save) {
        m_dontWarn = m_dontWarnBox->isChecked();
    } else {
        m_dontWarnBox->setChecked(m_dontWarn);
    }
}

void CDlgNotifyHTTPStart::OnOK()
{
    DoDataExchange(true);
    SetMustShow(!m_dontWarn);
    // Calls the base directly: this class's accept() would lead back to OnOK without end.
    QDialog::accept();
}

}  // namespace norvik
