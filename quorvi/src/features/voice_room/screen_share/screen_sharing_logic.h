#pragma once

#include "engine/controller.h"
#include "engine/observable.h"
#include "voice_call/rtc/rtc_engine.h"

#include <optional>

namespace quorvi {

// The capture sources the source picker offers and the one picked. Registered by the first share
// of the window and kept; every share refills it.
class ScreenSharingLogic : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ScreenSharingLogic;
    using Controller::Controller;

    RxList<fendal::rtc::ScreenCaptureSourceInfo> screenCaptureSourceList;
    // The index of the picked source in the list; -1: none.
    Rx<int> selectedIndex{-1};

    std::optional<fendal::rtc::ScreenCaptureSourceInfo> selectedScreenCaptureSourceInfo() const
    {
        const int i = selectedIndex.value();
        if (i < 0 || i >= screenCaptureSourceList.size())
            return std::nullopt;
        return screenCaptureSourceList.at(i);
    }
    void select(int index) { selectedIndex.set(index); }
    // Fills the list; the first source is picked (none when empty).
    void setSources(QList<fendal::rtc::ScreenCaptureSourceInfo> sources)
    {
        const bool any = !sources.isEmpty();
        screenCaptureSourceList.assign(std::move(sources));
        selectedIndex.set(any ? 0 : -1);
        selectedIndex.refresh();
    }
};

} // namespace quorvi
