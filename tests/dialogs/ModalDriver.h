// Drives a modal dialog from inside its own loop: waits (bounded) for the modal widget to
// appear, acts on it, and closes it at the bound should the action not have.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace norvik::test {

struct ModalOutcome {
    int result = 0;         ///< what the modal call returned
    bool appeared = false;  ///< whether a modal dialog was seen
    bool timedOut = false;  ///< closed by the bound rather than by the action
};

/// Runs `modal` (a DoModal call); once a modal dialog is up, calls `act` with it once.
inline ModalOutcome DriveModal(const std::function<int()>& modal,
                               const std::function<void(QDialog&)>& act, int boundMs = 10000)
{
    ModalOutcome out;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    bool acted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            out.appeared = true;
            if (!acted) {
                acted = true;
                act(*dialog);
                return;
            }
        }
        if (clock.elapsed() > boundMs && dialog != nullptr) {
            out.timedOut = true;
            dialog->done(QDialog::Rejected);
        }
    });
    poll.start();
    out.result = modal();
    poll.stop();
    return out;
}

}  // namespace norvik::test
