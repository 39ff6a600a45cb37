/*
 * Gives LPair keys of type unsigned int their text, through UIntToString.
 */
#include "Notification/Pair.h"

namespace VN {

StringW UnsignedToString(unsigned int value) { return UIntToString(value, 0); }

}  // namespace VN
