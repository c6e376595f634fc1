/*
 * Keeps one process-wide still-image provider in an atomic; the latest registration wins, and null
 * is read until the first.
 */
#include "framesmith/StaticImageFactory.h"

#include <atomic>

namespace QV {

namespace {

std::atomic<StaticImageFactory::StillImageProvider> provider{nullptr};

}  // namespace

void StaticImageFactory::Register(StillImageProvider p) { provider.store(p); }

StaticImageFactory::StillImageProvider StaticImageFactory::GetProvider() { return provider.load(); }

}  // namespace QV
