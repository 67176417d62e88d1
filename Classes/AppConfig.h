#pragma once

// Settings fixed when the app is built.
namespace tavrel::AppConfig {

inline constexpr const char* kAppStoreIdentifier = "6447126930";
inline constexpr const char* kAdPublisherIdentifier = "tavrel-house-ads";

} // namespace tavrel::AppConfig
