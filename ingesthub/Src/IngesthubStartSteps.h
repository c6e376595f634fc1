#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "IngesthubExport.h"

namespace ingesthub {

// The console command that pauses and resumes audio conformation, and its
// help text.
INGESTHUB_API extern const char* const kPauseConformationCommand;
INGESTHUB_API extern const char* const kPauseConformationHelp;
// Registers the command with the console (the first start does).
INGESTHUB_API void RegisterPauseConformationCommand();

// Called with the name of each step of ingesthub::Initialize and
// ingesthub::Shutdown before it runs. Empty: the step runs. A value: the step
// is taken as done with that result (only the host suites' registration has
// a result to look at) and does not run. What the fake throws is the step's
// failure. Steps: "SprigwellSupport::Initialize", then at the first start
// "RegisterClasses", "HoldImporterPool", "StartAudioServices", "HoldMediaImporterFactory",
// "HoldAsyncOperationManager", "RegisterHostSuites", "RegisterImporterPluginModuleFactory",
// "RegisterMediaImporterPluginModuleFactory", "RegisterFileImporterCreator", "RegisterConsoleCommand",
// "AddSelfTestSuite", "RegisterStations", "SetUpXMP", "InstallFileFilterTexts"; at the last stop
// "ShutdownMetadataWrites", "UnregisterHostSuites", "UnregisterFileImporterCreator",
// "StopAudioServices", "ReleaseImporterPool", "ReleaseImporterFactory", "ReleaseMediaImporterFactory",
// "ReleaseAsyncOperationManager", "TerminateXMP", "DisposeStations", then "SprigwellSupport::Shutdown".
using StepFake = std::function<std::optional<std::int32_t>(std::string_view step)>;
// For tests; an empty function runs every step for real again.
INGESTHUB_API void SetStepFakeForTesting(StepFake fake);

}  // namespace ingesthub
