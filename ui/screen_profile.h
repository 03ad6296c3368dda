#pragma once
// The colour profile of the screen pictures are shown on. On X11 the desktop's colour service
// publishes it on the root window: _ICC_PROFILE for the first screen, _ICC_PROFILE_1 for the
// second, and so on. Elsewhere (Wayland, no profile published) pictures are shown in sRGB.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <map>

#include "picture/picture.h"

struct xcb_connection_t;

namespace orv14 {

class ScreenProfile : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit ScreenProfile(QObject* parent = nullptr);
    ~ScreenProfile() override;

    // The profile of screen `index` (0: the first). Read once, and again after its property
    // changed; sRGB when there is none, or it is larger than a profile may be.
    OutputProfile For(int index);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t AtomFor(int index);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::map<int, std::uint32_t> atoms_;
    std::map<int, OutputProfile> known_;
};

} // namespace orv14
