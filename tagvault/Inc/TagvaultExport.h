// Marks the classes and functions that the tagvault shared library exports.
#pragma once

#define TAGVAULT_API __attribute__((visibility("default")))
