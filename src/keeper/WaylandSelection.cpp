// SPDX-License-Identifier: GPL-3.0-or-later
#include "keeper/WaylandSelection.h"

#include "data-control-client-protocol.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace keeper {

namespace {

// A reader whose pipe takes nothing for this long has given up; its pipe is closed.
constexpr auto kStalledReader = std::chrono::seconds(60);
// Once another program has set the selection, pastes under way get this long to finish.
constexpr auto kFinishAfterLoss = std::chrono::seconds(1);
// The most one write call hands a pipe, e.g. a 200 KiB text goes out as 64, 64, 64 and 8 KiB.
constexpr qsizetype kPiece = 64 * 1024;

// Offered in this order; send ignores which type a reader asks for, so every type carries the same
// bytes.
const char* const kTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT"};

// One paste under way: fd is the pipe's write end, closed by serveReaders or the destructor, and
// sent is the offset reached in the text.
struct Reader {
    int fd;
    qsizetype sent = 0;
    Clock::time_point lastWritten;
};

// The state every listener writes to through the pointer it was given; text is borrowed from
// take's caller.
struct Session {
    const QByteArray* text = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_offer_v1* offer = nullptr; // the selection as the compositor last told it
    std::vector<Reader> readers;
    // Set by cancelled, finished or giveBack; from then on new pastes are refused and serving ends
    // once the readers are gone.
    bool lost = false;
    Clock::time_point lostAt;
};

// Binds the first seat announced and the data-control manager, both at version 1; connectToWayland
// needs both.
void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* session = static_cast<Session*>(data);
    if (!session->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        session->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        session->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void withdrawn(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{.global = announced, .global_remove = withdrawn};

// Each paste: a pipe written without blocking, at the reader's pace.
void send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd)
{
    auto* session = static_cast<Session*>(data);
    // A non-blocking pipe keeps one slow reader from stalling the loop; a paste refused here is
    // closed at once, so its reader sees the end of the text.
    if (session->lost || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0) {
        ::close(fd);
        return;
    }
    // Nothing is written yet: serveReaders writes on its next pass.
    session->readers.push_back(Reader{.fd = fd, .sent = 0, .lastWritten = Clock::now()});
}

void cancelled(void* data, zwlr_data_control_source_v1*)
{
    auto* session = static_cast<Session*>(data);
    // lostAt starts the kFinishAfterLoss grace that serveReaders gives pastes under way.
    session->lost = true;
    session->lostAt = Clock::now();
}

const zwlr_data_control_source_v1_listener kSource{.send = send, .cancelled = cancelled};

void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* session = static_cast<Session*>(data);
    // Each new offer replaces the last, which is destroyed; offers are never read.
    if (session->offer)
        zwlr_data_control_offer_v1_destroy(session->offer);
    session->offer = offer;
}

void finished(void* data, zwlr_data_control_device_v1*)
{
    // A device that is finished can no longer hold the selection, so it counts as a loss.
    cancelled(data, nullptr);
}

const zwlr_data_control_device_v1_listener kDevice{
    .data_offer = dataOffer, .selection = selection, .finished = finished};

// Writes what the pipe takes now; whether the reader is done, has all or has gone.
bool writeSome(const QByteArray& text, Reader& reader)
{
    // True ends the reader: all sent, or a real failure; false keeps it for the next POLLOUT.
    while (reader.sent < text.size()) {
        const qsizetype count = std::min(kPiece, text.size() - reader.sent);
        const ssize_t written = ::write(reader.fd, text.constData() + reader.sent, std::size_t(count));
        // EAGAIN means the pipe is full and EINTR an interruption, so both keep the reader; any
        // other error drops it.
        if (written < 0)
            return errno != EAGAIN && errno != EINTR;
        reader.sent += written;
        reader.lastWritten = Clock::now();
    }
    return true;
}

// Reads and dispatches what the compositor sent, waiting on its descriptor until the deadline; false
// once the deadline has passed or the connection failed.
bool dispatchBefore(wl_display* display, Clock::time_point deadline)
{
    // Reading cannot be prepared while events wait in the queue, so those are dispatched first.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0)
            return false;
    }
    wl_display_flush(display);
    // Rounding up turns 0.4 ms left into 1 ms instead of 0, which would give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd compositor{.fd = wl_display_get_fd(display), .events = POLLIN, .revents = 0};
    const int ready = left > 0 ? ::poll(&compositor, 1, static_cast<int>(left)) : 0;
    if (ready > 0) {
        if (wl_display_read_events(display) < 0)
            return false;
    } else {
        wl_display_cancel_read(display);
        // An interrupted poll is not a failure: the caller loops and polls again with what time is
        // left.
        if (ready == 0 || errno != EINTR)
            return false;
    }
    return wl_display_dispatch_pending(display) >= 0;
}

void synced(void* data, wl_callback* callback, uint32_t)
{
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener kSync{.done = synced};

// wl_display_roundtrip, that gives up at the deadline: whether the compositor has answered every
// request sent so far.
bool roundtripBefore(wl_display* display, Clock::time_point deadline)
{
    // The callback holds done's address, so on timeout it is destroyed before this frame ends.
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSync, &done);
    // Several dispatches may come before the sync's answer, as other events arrive ahead of it.
    while (!done) {
        if (!dispatchBefore(display, deadline)) {
            wl_callback_destroy(callback);
            return false;
        }
    }
    return true;
}

void serveReaders(wl_display* display, Session& session)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        // A reader is dropped and closed when it is done or failed, when nothing was written to it
        // for kStalledReader, or once the selection was lost over kFinishAfterLoss ago.
        std::erase_if(session.readers, [&](Reader& reader) {
            const bool done = writeSome(*session.text, reader) || now - reader.lastWritten > kStalledReader ||
                              (session.lost && now - session.lostAt > kFinishAfterLoss);
            if (done)
                ::close(reader.fd);
            return done;
        });
        // Until the selection is lost, the loop keeps running with no readers, waiting for new
        // pastes.
        if (session.lost && session.readers.empty())
            return;

        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        // fds[0] is the compositor; the readers follow in the order of session.readers.
        std::vector<pollfd> fds{{.fd = wl_display_get_fd(display), .events = POLLIN, .revents = 0}};
        for (const Reader& reader : session.readers)
            fds.push_back({.fd = reader.fd, .events = POLLOUT, .revents = 0});
        // 100 ms after a loss, so the grace cutoff is checked soon; no timeout when idle and
        // owned, as only the compositor can bring work; 5 s otherwise, so stalled readers are
        // noticed.
        const int timeout = session.lost ? 100 : session.readers.empty() ? -1 : 5000;
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            return;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0)
                return;
        } else {
            // Each prepared read must be read or cancelled before the next prepare.
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0)
            return;
    }
}

class WaylandSelection final : public Selection {
public:
    WaylandSelection(wl_display* display, std::unique_ptr<Session> session)
        : m_display(display)
        , m_session(std::move(session))
    {
    }

    // Pipes still open are closed so their readers see an end; disconnecting then drops the
    // connection.
    ~WaylandSelection() override
    {
        for (Reader& reader : m_session->readers)
            ::close(reader.fd);
        wl_display_disconnect(m_display);
    }

    bool take(const QByteArray& text) override
    {
        // Only the address is kept: the text must outlive every paste served.
        m_session->text = &text;
        zwlr_data_control_device_v1* device =
            zwlr_data_control_manager_v1_get_data_device(m_session->manager, m_session->seat);
        zwlr_data_control_device_v1_add_listener(device, &kDevice, m_session.get());
        m_source = zwlr_data_control_manager_v1_create_data_source(m_session->manager);
        zwlr_data_control_source_v1_add_listener(m_source, &kSource, m_session.get());
        for (const char* type : kTypes)
            zwlr_data_control_source_v1_offer(m_source, type);
        zwlr_data_control_device_v1_set_selection(device, m_source);
        // A loss reported before the sync's answer means another program already took the
        // selection back.
        return roundtripBefore(m_display, Clock::now() + kDisplayAnswers) && !m_session->lost;
    }

    // The compositor clears a selection whose source is gone.
    void giveBack() override
    {
        // Destroying the source makes the compositor clear the selection; lost lets serve end once
        // the readers are done, and the flush sends the destroy now.
        if (m_source)
            zwlr_data_control_source_v1_destroy(m_source);
        m_source = nullptr;
        m_session->lost = true;
        wl_display_flush(m_display);
    }

    void serve() override { serveReaders(m_display, *m_session); }

private:
    wl_display* m_display;
    zwlr_data_control_source_v1* m_source = nullptr;
    std::unique_ptr<Session> m_session; // where the listeners were told it is
};

} // namespace

std::unique_ptr<Selection> connectToWayland()
{
    // With no name given, the display is found through the environment (WAYLAND_DISPLAY).
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    // Where it stays: the listeners are told its address.
    auto session = std::make_unique<Session>();
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, session.get());
    // Globals arrive during this round trip; without a seat and a data-control manager there is
    // nothing to set the selection with.
    if (!roundtripBefore(display, Clock::now() + kDisplayAnswers) || !session->seat || !session->manager) {
        wl_display_disconnect(display);
        return nullptr;
    }
    return std::make_unique<WaylandSelection>(display, std::move(session));
}

} // namespace keeper
