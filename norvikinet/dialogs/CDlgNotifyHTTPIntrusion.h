// CDlgNotifyHTTPIntrusion: the notice an application shows from EHTTPServer::NotifyIntrusion:
// a warning, the details of the intrusion record and a box for not being warned again, kept
// in the settings ("HideIntrusionMsg" under "HTTPServerSettings") so that DoModal skips itself
// from then on. A Qt Widgets dialog: GUI thread only, a QApplication must exist. It keeps a
// reference to the record, which must outlive the dialog. Nothing throws but allocation.
#pragma once

#include <norvikinet/dialogs/DialogsExport.h>
#include <norvikinet/foundation/Chaine.h>
#include <norvikinet/http_server/EHTTPServer.h>

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QShowEvent;

namespace norvik {

class NORVIKINET_DIALOGS_API CDlgNotifyHTTPIntrusion : public QDialog {
public:
    /// The dialog's template and its controls' ids.
    static constexpr int kTemplateId = 28150;
    static constexpr int kDetailsId = 28149;
    static constexpr int kDontWarnId = 28150;
    /// DoModal's results: OK, and Annuler or closing.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    explicit CDlgNotifyHTTPIntrusion(const EHTTPServer::sIntrusionInfos& infos,
                                     QWidget* parent = nullptr);
    ~CDlgNotifyHTTPIntrusion() override;

    /// 1 at once, showing nothing, when the notice is hidden (MustShow false); otherwise
    /// shows the dialog modally and returns 1 for OK, 2 when it was closed otherwise.
    int DoModal();

    /// False once the user has ticked the box and chosen OK ("HideIntrusionMsg" true).
    static bool MustShow();
    static void SetMustShow(bool show);

    /// The details of `infos` as the dialog shows them, each line ended by CR LF: the type;
    /// the address and the client's host name when known; the URI; the method; "Entête: "
    /// and each header line after a tab. Labels in the interface language. Native text.
    static Chaine DetailsText(const EHTTPServer::sIntrusionInfos& infos);

    /// OK: stores the box (OnOK) and closes with OK.
    void accept() override;

protected:
    /// Moves the box's state between the control and m_dontWarn (`save`: from the control).
    virtual void DoDataExchange(bool save);
    /// Fills the details box from the record; runs when the dialog is first shown.
    virtual bool OnInitDialog();
    /// Stores the box's state (ticked: hide from now on), then closes with OK.
    virtual void OnOK();

    void showEvent(QShowEvent* event) override;

    bool m_dontWarn = false;

private:
    const EHTTPServer::sIntrusionInfos& m_infos;
    QPlainTextEdit* m_details = nullptr;
    QCheckBox* m_dontWarnBox = nullptr;
    bool m_initialised = false;
};

}  // namespace norvik
