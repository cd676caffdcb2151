// CDlgNotifyHTTPStart: the notice an application shows before its embedded server opens the
// connection for a PDF form (typically from EHTTPServer::NotifyStart, starting only on OK),
// with a box for starting without warning from then on, kept in the settings ("HideStartMsg"
// under "HTTPServerSettings"). A Qt Widgets dialog: GUI thread only, a QApplication must
// exist. Nothing throws but allocation.
#pragma once

#include <norvikinet/dialogs/DialogsExport.h>

#include <QDialog>

class QCheckBox;

namespace norvik {

class NORVIKINET_DIALOGS_API CDlgNotifyHTTPStart : public QDialog {
public:
    /// The dialog's template and its check box's id.
    static constexpr int kTemplateId = 28149;
    static constexpr int kDontWarnId = 28150;
    /// DoModal's results: OK, and Annuler or closing.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    explicit CDlgNotifyHTTPStart(QWidget* parent = nullptr);
    ~CDlgNotifyHTTPStart() override;

    /// 1 at once, showing nothing, when the notice is hidden (MustShow false), the same as
    /// the user's OK; otherwise shows the dialog modally and returns 1 for OK, 2 for Annuler
    /// or closing.
    int DoModal();

    /// False once the user has ticked the box and chosen OK ("HideStartMsg" true).
    static bool MustShow();
    static void SetMustShow(bool show);

    /// OK: stores the box (OnOK) and closes with OK.
    void accept() override;

protected:
    /// Moves the box's state between the control and m_dontWarn (`save`: from the control).
    virtual void DoDataExchange(bool save);
    /// Stores the box's state (ticked: start without warning from now on), then closes with OK.
    virtual void OnOK();

    bool m_dontWarn = false;

private:
    QCheckBox* m_dontWarnBox = nullptr;
};

}  // namespace norvik
