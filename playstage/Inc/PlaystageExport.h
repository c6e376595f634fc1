// Marks the classes and functions that the playstage shared library exports.
#pragma once

#define PLAYSTAGE_API __attribute__((visibility("default")))
