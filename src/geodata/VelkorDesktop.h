#pragma once
// The per-user application data folder. The engine adds the package data
// folder and start-up configuration and brings these members into
// engine::VelkorDesktop with using-declarations.

#include <optional>
#include <string>

namespace geodata::VelkorDesktop {

// Which per-user root: roaming (configuration) or local application data.
enum class AppDataFolder { Roaming, Local };

// The failure text when no per-user root can be determined.
inline constexpr const char* kNoHomeMessage =
    "設定の置き場所（ホームフォルダ）が決められません。環境変数 HOME を絶対パスで設定してください。";

// Local: $XDG_DATA_HOME when absolute, else $HOME/.local/share; roaming:
// $XDG_CONFIG_HOME when absolute, else $HOME/.config. Neither is created or
// tested. Raises std::logic_error with kNoHomeMessage when HOME is needed and
// is not an absolute path.
std::string AppDataRoot(AppDataFolder folder);

// None when both roots can be determined; otherwise the failure's message.
std::optional<std::string> AppDataProblem();

// The application data folder: the override when set, otherwise "PlenvarJP"
// in the local root, which then becomes the override (remembered). Created,
// with its parents, on every call; a failure raises std::system_error.
std::string AppDataDirectory();

// Sets the application data folder override; none forgets it, so the next
// AppDataDirectory call determines the folder again.
void SetAppDataDirectoryOverride(std::optional<std::string> folder);

// The current override (the remembered folder after the first call).
std::optional<std::string> AppDataDirectoryOverride();

}  // namespace geodata::VelkorDesktop
