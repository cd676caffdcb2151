// The example's server: the files of a folder, the start notice before it listens (Annuler
// vetoes the start) and the intrusion notice for every intrusion, shown on the GUI thread.
#pragma once

#include <norvikinet/dialogs/CDlgNotifyHTTPIntrusion.h>
#include <norvikinet/dialogs/CDlgNotifyHTTPStart.h>
#include <norvikinet/http_server/EHTTPServer.h>
#include <norvikinet/http_server/EHTTPServerPageStaticFile.h>
#include <norvikinet/url/EInetURL.h>

#include <QWidget>

namespace norvik::example {

class NoticeServer : public EHTTPServer {
public:
    /// A server for `port` (0: the system chooses) serving the files of `root`; the notices
    /// are centred on `window` (may be null).
    NoticeServer(unsigned short port, const Chaine& root, QWidget* window)
        : EHTTPServer(port), m_window(window)
    {
        SetSoftware("notice-dialogs", "1.0");
        SetPageHandler(new EHTTPServerPageStaticFile(EInetURL("/"), root), true);
    }

    bool NotifyStart() override
    {
        CDlgNotifyHTTPStart dialog(m_window);
        return dialog.DoModal() == CDlgNotifyHTTPStart::kResultOk;
    }

    void NotifyIntrusion(const sIntrusionInfos& infos) override
    {
        // The record lives for this call, which lasts as long as the dialog is up.
        CDlgNotifyHTTPIntrusion dialog(infos, m_window);
        dialog.DoModal();
    }

private:
    QWidget* m_window;
};

}  // namespace norvik::example
