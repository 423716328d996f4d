/*
 * Carries termination signals out of the signal handler into the Qt event loop. The handler writes
 * the signal number to one end of a socket pair, and a QSocketNotifier on the other end reads it
 * and calls the callback. The pair is made once and kept, while each later call puts a new
 * notifier and callback on it.
 */
#include "platform/termination_request.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pelmio::platform {

#ifdef Q_OS_UNIX
namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing to do when the pipe is full: a request is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

QPointer<QSocketNotifier>& current_notifier() {
    static QPointer<QSocketNotifier> notifier;
    return notifier;
}

} // namespace

bool on_termination_request(QObject* owner, std::function<void(int signal)> on_request) {
    if (g_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
            g_pipe[0] = g_pipe[1] = -1;
            return false;
        }
        // Non-blocking at both ends: the handler must not stall on a full buffer, and the reading
        // loop below ends when nothing is left.
        for (const int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // The QPointer turns null when an owner has already deleted its notifier, so nothing is
    // deleted twice.
    delete current_notifier().data();
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, owner);
    current_notifier() = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [on_request = std::move(on_request)] {
        unsigned char byte = 0;
        while (::read(g_pipe[1], &byte, 1) == 1) {
            if (on_request) on_request(byte);
        }
    });
    // Installed last, so that a signal finds the pair and the notifier ready.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

#else

bool on_termination_request(QObject*, std::function<void(int)>) { return false; }

#endif

} // namespace pelmio::platform
