// Marks the classes and functions that the ingesthub shared library exports.
#pragma once

#define INGESTHUB_API __attribute__((visibility("default")))
