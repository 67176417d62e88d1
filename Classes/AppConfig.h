#pragma once

// Settings fixed when the app is built.
namespace tavrel::AppConfig {

inline constexpr const char* kAppStoreIdentifier = "6447126930";
inline constexpr const char* kAdPublisherIdentifier = "tavrel-house-ads";

// Dropbox: each value is a setting in tavrel.conf under the key beside it; these are the values
// the app ships. No app is registered with the service yet, so the key and secret are the
// placeholders that the URL scheme in Info.plist ("db-APP_KEY") names too, and the session
// set-up says they are not set.
inline constexpr const char* kDropboxAppKeySetting = "dropboxAppKey";
inline constexpr const char* kDropboxAppKey = "APP_KEY";
inline constexpr const char* kDropboxAppSecretSetting = "dropboxAppSecret";
inline constexpr const char* kDropboxAppSecret = "APP_SECRET";
inline constexpr const char* kDropboxRootSetting = "dropboxRoot";
inline constexpr const char* kDropboxRoot = "Tavrel/";
// Where uploads go; the default is DropboxSession::kDefaultAPIURL.
inline constexpr const char* kDropboxAPIURLSetting = "dropboxAPIURL";

} // namespace tavrel::AppConfig
