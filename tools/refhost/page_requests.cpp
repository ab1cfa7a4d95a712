/*
 * Fills six fixed request slots for one page and links the first five, or all six when a media is
 * named, through next. Keys and texts are pointers into the object's own strings, so the object
 * must outlive each use of the chain.
 */
#include "tools/refhost/page_requests.h"

#include <utility>

namespace refhost {

namespace {
constexpr const char* kModelNames[] = {"DeviceGray", "", "DeviceRGB", "DeviceCMYK"};
}

// The media test reads the member media_, since the parameter has already been moved from; this
// relies on media_ being declared before count_.
PageRequestList::PageRequestList(float resolutionX, float resolutionY, float width, float height, ImageKind kind,
                                 std::string media)
    : model_(kModelNames[ColorModelOf(kind)]), media_(std::move(media)), count_(media_.empty() ? 5 : 6)
{
    for (int i = 0; i < count_; ++i)
        requests_[static_cast<std::size_t>(i)].key = keys_[static_cast<std::size_t>(i)].data();
    requests_[0].type = 4;
    requests_[0].value.real = resolutionX;
    requests_[0].second = resolutionY;
    requests_[1].type = 4;
    requests_[1].value.real = width;
    requests_[1].second = height;
    requests_[2].type = 3;
    requests_[2].value.text = model_.data();
    requests_[3].type = 0;
    requests_[3].value.integer = 1;
    requests_[4].type = 1;
    requests_[4].value.integer = 0;
    requests_[5].type = 3;
    requests_[5].value.text = media_.data();
    for (int i = 0; i + 1 < count_; ++i)
        requests_[static_cast<std::size_t>(i)].next = &requests_[static_cast<std::size_t>(i + 1)];
}

}  // namespace refhost
