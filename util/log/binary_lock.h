#pragma once

namespace ixel {

class BinaryLock {};

}  // namespace ixel
