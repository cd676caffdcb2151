// CQtMessageLoop: drives the library's message loop of the GUI thread from Qt's event loop (a
// QSocketNotifier on the loop's descriptor), so that what the library runs on its
// user-interface thread - the server's accepts, NotifyIntrusion - runs on the GUI thread and
// may show a dialog. Make it on the GUI thread before starting a server there; it keeps the
// loop alive. While a callback of the loop runs (a modal notice, say), the loop waits for it
// instead of running nested, so notices are shown one at a time. GUI thread only.
#pragma once

#include <norvikinet/dialogs/DialogsExport.h>

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace norvik {

namespace platform {
class MessageLoop;
}

class NORVIKINET_DIALOGS_API CQtMessageLoop : public QObject {
public:
    /// Drives `loop` (default: the calling thread's) from the calling thread's Qt loop.
    explicit CQtMessageLoop(QObject* parent = nullptr);
    CQtMessageLoop(std::shared_ptr<platform::MessageLoop> loop, QObject* parent = nullptr);
    ~CQtMessageLoop() override;
    CQtMessageLoop(const CQtMessageLoop&) = delete;
    CQtMessageLoop& operator=(const CQtMessageLoop&) = delete;

    platform::MessageLoop& Loop() const noexcept { return *m_loop; }
    /// The number of times the loop's callbacks ran from Qt so far.
    unsigned long long Dispatches() const noexcept { return m_dispatches; }

private:
    void Dispatch();

    std::shared_ptr<platform::MessageLoop> m_loop;
    QSocketNotifier* m_notifier;
    bool m_inDispatch = false;
    unsigned long long m_dispatches = 0;
};

}  // namespace norvik
