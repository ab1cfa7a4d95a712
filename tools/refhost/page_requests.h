#pragma once
// The page-device requests a host sends before every page: resolution, page
// size, colour model, OutputPage on, portrait orientation and, when one is
// named, the media. The list points into itself, so it is neither copied nor
// moved.
#include <array>
#include <string>

#include <vorne_backend.h>

#include "tools/refhost/page_raster.h"
#include "tools/refhost/pnm_image.h"

namespace refhost {

class PageRequestList {
public:
    PageRequestList(float resolutionX, float resolutionY, float width, float height, ImageKind kind, std::string media);
    PageRequestList(const PageRequestList&) = delete;
    PageRequestList& operator=(const PageRequestList&) = delete;

    PageDeviceRequest* head() { return requests_.data(); }
    int count() const { return count_; }
    const PageDeviceRequest& operator[](int i) const { return requests_[static_cast<std::size_t>(i)]; }

private:
    std::array<std::string, 6> keys_{"HWResolution", "PageSize",    "ProcessColorModel",
                                     "OutputPage",   "Orientation", "MediaType"};
    std::string model_;
    std::string media_;
    int count_;
    std::array<PageDeviceRequest, 6> requests_{};
};

}  // namespace refhost
