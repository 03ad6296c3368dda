/*
 * Reads the ICC profile an X11 desktop publishes for a screen and keeps it until the root window
 * reports a change. The constructor finds the root window and subscribes to its property changes;
 * For fills two maps, atoms and finished profiles; the event filter drops a profile whose atom
 * changed, so the next For reads it anew. Without an X11 connection the maps stay empty and For
 * returns a default OutputProfile.
 */
#include "ui/screen_profile.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace orv14 {

ScreenProfile::ScreenProfile(QObject* parent) : QObject(parent)
{
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    connection_ = x11->connection();
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    if (it.rem == 0) {
        // A null connection makes For return early and the destructor skip removing a filter that
        // was not installed.
        connection_ = nullptr;
        return;
    }
    root_ = it.data->root;
    // Told of the root window's property changes, beside whatever Qt asked for there already.
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, root_), nullptr);
    // Setting an event mask replaces this client's earlier one, so the bits already selected are
    // carried over.
    const std::uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    qApp->installNativeEventFilter(this);
}

ScreenProfile::~ScreenProfile()
{
    if (connection_ && qApp)
        qApp->removeNativeEventFilter(this);
}

std::uint32_t ScreenProfile::AtomFor(int index)
{
    if (const auto found = atoms_.find(index); found != atoms_.end())
        return found->second;
    const std::string name = index == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(index);
    // The 0 has the server create a missing atom, so a profile published later can still be
    // matched by the event filter. A failed request is not remembered and is tried again.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(name.size()), name.c_str()),
        nullptr);
    const std::uint32_t atom = r ? r->atom : std::uint32_t{XCB_ATOM_NONE};
    std::free(r);
    if (atom != XCB_ATOM_NONE)
        atoms_[index] = atom;
    return atom;
}

OutputProfile ScreenProfile::For(int index)
{
    if (connection_ == nullptr || index < 0)
        return {};
    if (const auto found = known_.find(index); found != known_.end())
        return found->second;
    const std::uint32_t atom = AtomFor(index);
    if (atom == XCB_ATOM_NONE)
        return {};
    // One byte more than a profile may have, in 32-bit units: a larger one is refused unread.
    const std::uint32_t units = std::uint32_t(kMaxProfileBytes / 4 + 1);
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom, XCB_ATOM_ANY, 0, units),
        nullptr);
    std::vector<std::uint8_t> icc;
    // A missing property comes back with format 0 and leaves icc empty; bytes left over mean it is
    // too large.
    if (r && r->format == 8 && r->bytes_after == 0) {
        const int length = xcb_get_property_value_length(r);
        const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
        // Rounding up to whole units can let a few bytes too many through, so the exact length is
        // checked here.
        if (length > 0 && std::size_t(length) <= kMaxProfileBytes)
            icc.assign(value, value + length);
    }
    std::free(r);
    // An empty result is kept too, which spares a round trip per picture until the property
    // changes.
    return known_[index] = MakeOutputProfile(std::move(icc));
}

bool ScreenProfile::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    if (change->window != root_)
        return false;
    for (const auto& [index, atom] : atoms_)
        if (atom == change->atom)
            known_.erase(index); // read again for the next picture
    return false; // Qt and others may watch the root window too
}

} // namespace orv14
