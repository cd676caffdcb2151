// The library's message loop under Qt's: run what is ready each time its descriptor is.
#include <norvikinet/dialogs/CQtMessageLoop.h>

#include <norvikinet/platform/MessageLoop.h>

#include <QSocketNotifier>
#include <QtGlobal>

#include <chrono>
#include <exception>

namespace norvik {

CQtMessageLoop::CQtMessageLoop(QObject* parent)
    : CQtMessageLoop(platform::MessageLoop::CurrentShared(), parent)
{
}

CQtMessageLoop::CQtMessageLoop(std::shared_ptr<platform::MessageLoop> loop, QObject* parent)
    : QObject(parent), m_loop(std::move(loop))
{
    m_notifier = new QSocketNotifier(m_loop->FileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Dispatch(); });
}

CQtMessageLoop::~CQtMessageLoop() = default;

void CQtMessageLoop::Dispatch()
{
    // A modal dialog opened by a callback runs Qt's loop again: no nested run of ours.
    if (m_inDispatch) return;
    m_inDispatch = true;
    m_notifier->setEnabled(false);
    try {
        m_dispatches +=
            static_cast<unsigned long long>(m_loop->RunOnce(std::chrono::milliseconds(0)));
    } catch (const std::exception& e) {
        // Qt's loop cannot carry an exception; the callback that threw is reported and the
        // loop goes on.
        qWarning("norvikinet: a message loop callback failed: %s", e.what());
    } catch (...) {
        qWarning("norvikinet: a message loop callback failed");
    }
    m_notifier->setEnabled(true);
    m_inDispatch = false;
}

}  // namespace norvik
