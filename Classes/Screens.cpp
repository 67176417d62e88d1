#include "Screens.h"

#include "RecordViewController.h"

#include "platform/ads/AdBannerView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/Storyboard.h"

namespace tavrel {

void registerScreens() {
    Storyboard::registerClass("RecordViewController", [] { return new RecordViewController; });
    LayoutLoader::registerWidget("tavrel::Button", [](QWidget* p) { return new Button(p); });
    LayoutLoader::registerWidget("tavrel::AdBannerView",
                                 [](QWidget* p) { return new AdBannerView(p); });
    LayoutLoader::registerWidget("tavrel::ImageView", [](QWidget* p) { return new ImageView(p); });
}

} // namespace tavrel
