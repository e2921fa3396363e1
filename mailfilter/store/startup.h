// The mail filter's start-up up to the point where its windows are made: install folder
// from the registry, the settings file's presence, then the history and the settings.
#pragma once

#include <string>

#include "mailfilter/store/app_state.h"

namespace store {

inline constexpr const char* kHostWindowTitle = "Tolvane (JOV) Window";
inline constexpr unsigned kShowConfigMessage = 0x8005;
inline constexpr unsigned kQuitMessage = 0x8016;
// Starts a check at once, as "Check Now" does (mailfilter check-now).
inline constexpr unsigned kCheckNowMessage = 0x8017;
inline constexpr int kCorruptedTextId = 17022;
inline constexpr const char* kCorruptedText =
    "Sorry. some data files have been corrupted please try to re-install the program";

// RegistryBusy: another program holds the registry hive locked; nothing is damaged, and
// trying again later will do.
enum class StartupResult { Started, Refused, RegistryBusy };

// Whether start-up removes the quarantine's expired copies. A program that checks at once
// leaves it to the check cycle, which does it anyway (and while the servers answer).
enum class StartupRetention { Apply, LeftToCheck };

// Reads "Path", checks "Settings.ini" exists, loads the history, then the settings. On a
// refusal no data file has been touched and the caller shows GetText(17022, ...); on
// RegistryBusy, RegistryBusyText.
StartupResult RunStartup(AppState& app, StartupRetention retention = StartupRetention::Apply);

// What to tell the person when the hive is busy.
std::string RegistryBusyText();

// Loads both sender list files into the in-memory rules and builds the classification copy
// of the spam words, as the configuration window's pages do when they are created.
void LoadRulesAndSpamTable(AppState& app);
// Its two halves, for a program that reads the lists while it does something else.
void LoadSenderRules(AppState& app);
void BuildSpamTable(AppState& app);

}  // namespace store
