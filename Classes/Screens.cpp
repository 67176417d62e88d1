/*
 * Registers factories by name so that storyboards and layout files can build the app's own
 * classes. Storyboard scenes get the five screen controllers, made with no parent. Layout widgets
 * get their controls, meters, views and table cells, each made as a child of the parent widget
 * passed in. Everything is keyed by plain strings, so registerScreens must run before any
 * storyboard or layout that names these classes is loaded.
 */
#include "Screens.h"

#include "AddViewController.h"
#include "CustomizeCell.h"
#include "RecordViewController.h"
#include "SettingCustomizeCell.h"
#include "SettingViewController.h"
#include "TimeSettingViewController.h"
#include "VoiceMemoListViewController.h"

#include "WaveformView.h"
#include "meters/AQLevelMeter.h"
#include "platform/ads/AdBannerView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"

namespace tavrel {

void registerScreens() {
    // Each key must match, character for character, the class name a storyboard scene gives; the
    // lambda builds a fresh controller each time that scene is made.
    Storyboard::registerClass("RecordViewController", [] { return new RecordViewController; });
    Storyboard::registerClass("AddViewController", [] { return new AddViewController; });
    Storyboard::registerClass("VoiceMemoListViewController",
                              [] { return new VoiceMemoListViewController; });
    Storyboard::registerClass("SettingViewController", [] { return new SettingViewController; });
    Storyboard::registerClass("TimeSettingViewController",
                              [] { return new TimeSettingViewController; });
    // Widget keys carry the "tavrel::" prefix where the layouts name the class with its namespace,
    // while the two table cells are registered under their bare names, so a layout must use the
    // same spelling.
    LayoutLoader::registerWidget("tavrel::Button", [](QWidget* p) { return new Button(p); });
    LayoutLoader::registerWidget("tavrel::AdBannerView",
                                 [](QWidget* p) { return new AdBannerView(p); });
    LayoutLoader::registerWidget("tavrel::Slider", [](QWidget* p) { return new Slider(p); });
    LayoutLoader::registerWidget("tavrel::ActivityIndicatorView",
                                 [](QWidget* p) { return new ActivityIndicatorView(p); });
    LayoutLoader::registerWidget("tavrel::AQLevelMeter",
                                 [](QWidget* p) { return new AQLevelMeter(p); });
    LayoutLoader::registerWidget("tavrel::TableView", [](QWidget* p) { return new TableView(p); });
    LayoutLoader::registerWidget("tavrel::WaveformView",
                                 [](QWidget* p) { return new WaveformView(p); });
    LayoutLoader::registerWidget("CustomizeCell", [](QWidget* p) { return new CustomizeCell(p); });
    LayoutLoader::registerWidget("SettingCustomizeCell",
                                 [](QWidget* p) { return new SettingCustomizeCell(p); });
    LayoutLoader::registerWidget("tavrel::ImageView", [](QWidget* p) { return new ImageView(p); });
}

} // namespace tavrel
