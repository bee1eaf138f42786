// SPDX-License-Identifier: GPL-3.0-or-later
#include "keeper/X11Selection.h"

#include <xcb/bigreq.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace keeper {

namespace {

// A reader that asks for nothing more for this long has given up; its transfer is dropped.
constexpr auto kStalledReader = std::chrono::seconds(60);
// Once a clipboard manager has taken the text, pastes under way get this long to finish.
constexpr auto kFinishAfterHandOver = std::chrono::seconds(1);

// The largest text handed to a clipboard manager (the freedesktop convention: the CLIPBOARD_MANAGER
// selection's owner, asked to SAVE_TARGETS). A manager keeps what it is given for as long as it runs,
// often in a history of many texts, and saves it to disk; it is no place for a merge of gigabytes.
// 4 MiB holds about a million tokens, the most a chat takes in at once; a larger text stays with
// this program, which is gone once another program copies, and its memory with it.
constexpr qsizetype kLargestHandedOver = 4 * 1024 * 1024;

struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, multiple, incr, atom, atomPair, integer, utf8, utf8Mime,
        plainMime, text, keeperTime, manager, saveTargets, saved;
};

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// Waits on the display's descriptor until it has something to read or the deadline has passed;
// false once it has.
bool waitBefore(pollfd& display, Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    return ::poll(&display, 1, static_cast<int>(left)) >= 0 || errno == EINTR;
}

// The reply to a request, or nothing when the display fails or has not answered by the deadline.
template <typename Reply>
Owned<Reply> replyBefore(xcb_connection_t* connection, unsigned int sequence, Clock::time_point deadline)
{
    xcb_flush(connection);
    pollfd display{.fd = xcb_get_file_descriptor(connection), .events = POLLIN, .revents = 0};
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
            std::free(error);
            return {static_cast<Reply*>(reply), &std::free};
        }
        if (xcb_connection_has_error(connection) || !waitBefore(display, deadline))
            return {nullptr, &std::free};
    }
}

// The atoms this program speaks, asked for together; nothing when the display does not answer.
std::optional<Atoms> internAtoms(xcb_connection_t* connection, Clock::time_point deadline)
{
    const char* const names[] = {"CLIPBOARD",
                                 "TARGETS",
                                 "TIMESTAMP",
                                 "MULTIPLE",
                                 "INCR",
                                 "ATOM_PAIR",
                                 "UTF8_STRING",
                                 "text/plain;charset=utf-8",
                                 "text/plain",
                                 "TEXT",
                                 "_TARVOLO_CLIPBOARD_TIME",
                                 "CLIPBOARD_MANAGER",
                                 "SAVE_TARGETS",
                                 "_TARVOLO_CLIPBOARD_SAVED"};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        const Owned<xcb_intern_atom_reply_t> reply =
            replyBefore<xcb_intern_atom_reply_t>(connection, cookie.sequence, deadline);
        if (!reply)
            return std::nullopt;
        atoms.push_back(reply->atom);
    }
    return Atoms{.clipboard = atoms[0],
                 .targets = atoms[1],
                 .timestamp = atoms[2],
                 .multiple = atoms[3],
                 .incr = atoms[4],
                 .atom = XCB_ATOM_ATOM,
                 .atomPair = atoms[5],
                 .integer = XCB_ATOM_INTEGER,
                 .utf8 = atoms[6],
                 .utf8Mime = atoms[7],
                 .plainMime = atoms[8],
                 .text = atoms[9],
                 .keeperTime = atoms[10],
                 .manager = atoms[11],
                 .saveTargets = atoms[12],
                 .saved = atoms[13]};
}

// xcb connects and reads the display's greeting with no way to stop waiting for it: that is done
// on a thread of its own, left behind when the display never answers (this program then ends).
xcb_connection_t* connectBefore(Clock::time_point deadline)
{
    auto connected = std::make_shared<std::promise<xcb_connection_t*>>();
    std::future<xcb_connection_t*> connection = connected->get_future();
    std::thread([connected] { connected->set_value(xcb_connect(nullptr, nullptr)); }).detach();
    if (connection.wait_until(deadline) != std::future_status::ready)
        return nullptr;
    return connection.get();
}

// One reader of a text too large for one property: a piece each time it deletes the last.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    qsizetype sent = 0;
    Clock::time_point lastAsked;
};

class X11Selection final : public Selection {
public:
    X11Selection(xcb_connection_t* connection, const Atoms& atoms)
        : m_connection(connection)
        , m_atoms(atoms)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_screen = xcb_setup_roots_iterator(setup).data;
    }

    ~X11Selection() override { xcb_disconnect(m_connection); }

    // Takes the selection at a time the server gave; whether it is this program's now.
    bool take(const QByteArray& text) override
    {
        const Clock::time_point deadline = Clock::now() + kDisplayAnswers;
        m_text = &text;
        // Pieces of 1 MiB where the server takes them: 16 MiB pieces, the most it takes, made a 64 MiB
        // paste by xclip twice as slow.
        const std::uint32_t maximum = xcb_get_maximum_request_length(m_connection) * 4;
        m_piece = std::max<qsizetype>(64 * 1024, std::min<qsizetype>(maximum / 4, 1024 * 1024));
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // The owner must name the time it took the selection: a property change on its own window
        // tells it the server's time.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms.keeperTime,
                            XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(m_connection);
        pollfd display{.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN, .revents = 0};
        for (bool timed = false; !timed;) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection) || !waitBefore(display, deadline))
                    return false;
                continue;
            }
            timed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(event)->window == m_window;
            if (timed)
                m_time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
        }
        xcb_set_selection_owner(m_connection, m_window, m_atoms.clipboard, m_time);
        const Owned<xcb_get_selection_owner_reply_t> owner = replyBefore<xcb_get_selection_owner_reply_t>(
            m_connection, xcb_get_selection_owner(m_connection, m_atoms.clipboard).sequence, deadline);
        return owner && owner->owner == m_window;
    }

    void giveBack() override
    {
        xcb_set_selection_owner(m_connection, XCB_WINDOW_NONE, m_atoms.clipboard, m_time);
        xcb_flush(m_connection);
    }

    void serve() override
    {
        askManagerToSave();
        pollfd display{.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN, .revents = 0};
        for (;;) {
            // Flushing a large piece also reads what the server sent meanwhile into xcb's queue,
            // where waiting on the socket would not see it.
            xcb_flush(m_connection);
            xcb_generic_event_t* event = xcb_poll_for_queued_event(m_connection);
            if (!event) {
                // Woken now and then to drop readers that stalled.
                const int timeout = m_handedOver ? 100 : m_transfers.empty() ? -1 : 5000;
                if (::poll(&display, 1, timeout) < 0 && errno != EINTR)
                    return;
                event = xcb_poll_for_event(m_connection);
            }
            if (event) {
                const bool lost = handle(event);
                std::free(event);
                if (lost)
                    return;
            }
            if (xcb_connection_has_error(m_connection))
                return;
            dropStalled();
            if (m_handedOver && (m_transfers.empty() || Clock::now() - *m_handedOver > kFinishAfterHandOver))
                return;
        }
    }

private:
    // Where a clipboard manager runs, it is asked to keep a text of a size it can hold; it reads
    // the text from this program and then owns the clipboard itself.
    void askManagerToSave()
    {
        const Owned<xcb_get_selection_owner_reply_t> manager = replyBefore<xcb_get_selection_owner_reply_t>(
            m_connection, xcb_get_selection_owner(m_connection, m_atoms.manager).sequence,
            Clock::now() + kDisplayAnswers);
        if (!manager || manager->owner == XCB_WINDOW_NONE || m_text->size() > kLargestHandedOver)
            return;
        const xcb_atom_t saved[] = {m_atoms.utf8, m_atoms.utf8Mime, m_atoms.plainMime};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atoms.saved, m_atoms.atom, 32,
                            std::size(saved), saved);
        xcb_convert_selection(m_connection, m_window, m_atoms.manager, m_atoms.saveTargets, m_atoms.saved,
                              m_time);
    }

    // Whether the selection was lost.
    bool handle(xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_CLEAR:
            return reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == m_atoms.clipboard;
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            return false;
        case XCB_PROPERTY_NOTIFY:
            continueTransfer(*reinterpret_cast<xcb_property_notify_event_t*>(event));
            return false;
        case XCB_SELECTION_NOTIFY: {
            // The manager's answer: a property named when it has the text, none when it declined.
            const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify.selection == m_atoms.manager && notify.target == m_atoms.saveTargets &&
                notify.property != XCB_ATOM_NONE)
                m_handedOver = Clock::now();
            return false;
        }
        default:
            return false;
        }
    }

    bool isText(xcb_atom_t target) const
    {
        return target == m_atoms.utf8 || target == m_atoms.utf8Mime || target == m_atoms.plainMime ||
               target == m_atoms.text;
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        // Readers from before ICCCM 2 name no property: the target is used.
        const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
        bool given = false;
        if (request.selection != m_atoms.clipboard ||
            (request.time != XCB_CURRENT_TIME && request.time < m_time)) {
            given = false;
        } else if (request.target == m_atoms.multiple) {
            given = request.property != XCB_ATOM_NONE && giveMultiple(request.requestor, property);
        } else {
            given = give(request.requestor, property, request.target);
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = given ? property : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    // MULTIPLE (which clipboard managers use to save): the property holds pairs of a target and
    // the property to give it in; a pair that cannot be given has its property replaced by none.
    bool giveMultiple(xcb_window_t requestor, xcb_atom_t property)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pairs(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                nullptr),
            &std::free);
        if (!pairs || pairs->format != 32)
            return false;
        auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(pairs.get()));
        const int count = xcb_get_property_value_length(pairs.get()) / 4;
        for (int i = 0; i + 1 < count; i += 2) {
            if (atoms[i] == m_atoms.multiple || !give(requestor, atoms[i + 1], atoms[i]))
                atoms[i + 1] = XCB_ATOM_NONE;
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.atomPair, 32,
                            static_cast<std::uint32_t>(count), atoms);
        return true;
    }

    // One target into a property of the reader's; whether it is one this program gives.
    bool give(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target)
    {
        if (target == m_atoms.targets) {
            const xcb_atom_t targets[] = {m_atoms.targets,  m_atoms.timestamp, m_atoms.multiple, m_atoms.utf8,
                                          m_atoms.utf8Mime, m_atoms.plainMime, m_atoms.text};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.atom, 32,
                                std::size(targets), targets);
            return true;
        }
        if (target == m_atoms.timestamp) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.integer, 32,
                                1, &m_time);
            return true;
        }
        if (isText(target))
            return giveText(requestor, property, target == m_atoms.text ? m_atoms.utf8 : target);
        return false;
    }

    bool giveText(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type)
    {
        if (m_text->size() <= m_piece) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                static_cast<std::uint32_t>(m_text->size()), m_text->constData());
            return true;
        }
        // Told the size, the reader deletes the property; each deletion asks for the next piece.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &events);
        const auto size = static_cast<std::uint32_t>(std::min<qsizetype>(m_text->size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.incr, 32, 1,
                            &size);
        std::erase_if(m_transfers,
                      [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
        m_transfers.push_back(Transfer{.requestor = requestor,
                                       .property = property,
                                       .type = type,
                                       .sent = 0,
                                       .lastAsked = Clock::now()});
        return true;
    }

    void continueTransfer(const xcb_property_notify_event_t& event)
    {
        if (event.state != XCB_PROPERTY_DELETE)
            return;
        const auto transfer = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
            return t.requestor == event.window && t.property == event.atom;
        });
        if (transfer == m_transfers.end())
            return;
        // The last, empty piece says the text is all there.
        const qsizetype count = std::min(m_piece, m_text->size() - transfer->sent);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property,
                            transfer->type, 8, static_cast<std::uint32_t>(count),
                            m_text->constData() + transfer->sent);
        transfer->lastAsked = Clock::now();
        if (count == 0) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(m_connection, transfer->requestor, XCB_CW_EVENT_MASK, &none);
            m_transfers.erase(transfer);
            return;
        }
        transfer->sent += count;
    }

    void dropStalled()
    {
        const Clock::time_point now = Clock::now();
        std::erase_if(m_transfers, [&](const Transfer& t) { return now - t.lastAsked > kStalledReader; });
    }

    xcb_connection_t* m_connection;
    const QByteArray* m_text = nullptr;
    xcb_screen_t* m_screen = nullptr;
    qsizetype m_piece = 0;
    Atoms m_atoms{};
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    std::list<Transfer> m_transfers;
    std::optional<Clock::time_point> m_handedOver; // when a clipboard manager took the text
};

} // namespace

std::unique_ptr<Selection> connectToX11()
{
    const Clock::time_point deadline = Clock::now() + kDisplayAnswers;
    xcb_connection_t* connection = connectBefore(deadline);
    if (!connection)
        return nullptr; // still being made, by a thread that may never return: not to be touched
    std::optional<Atoms> atoms;
    if (!xcb_connection_has_error(connection)) {
        // The largest request the display takes is asked for with the atoms and known by the time
        // the selection is taken, so it costs no round trip of its own: the extension that tells
        // it is looked up beside the atoms, and enabled once they have come (the display answers).
        xcb_prefetch_extension_data(connection, &xcb_big_requests_id);
        atoms = internAtoms(connection, deadline);
        if (atoms) {
            xcb_prefetch_maximum_request_length(connection);
            xcb_flush(connection);
        }
    }
    if (!atoms) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11Selection>(connection, *atoms);
}

} // namespace keeper
