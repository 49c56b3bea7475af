// The Secret Service of the desktop session (GNOME Keyring, KWallet and the
// like, over the session bus), through libsecret: where the remembered
// passwords live on Linux. The platform layer's protected storage uses it;
// nothing else calls it.
#pragma once

#include <optional>
#include <string>

namespace tamsu::platform::secret_service {

// Whether a Secret Service answers, or can be started, on the session bus
// of this session. Never starts a bus of its own.
bool reachable();
// Keeps `secret` (UTF-8 text) in the default collection under a new
// reference, and returns it; nothing when it could not be kept.
std::optional<std::string> store(const std::string& secret, const std::string& purpose);
// The secret kept under `ref`; nothing when there is none or on any failure.
std::optional<std::string> lookup(const std::string& ref);
// Removes what is kept under `ref`; failures ignored.
void forget(const std::string& ref);

}  // namespace tamsu::platform::secret_service
