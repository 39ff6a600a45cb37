// Linked into the programs that stand for 64-bit Windows programs: the
// machine reads this section from the program file when it starts it, and
// the program's registry view and IsWow64Process follow from it.
__attribute__((section(".tavra_bitness"), used)) extern const unsigned int tavraDeclaredBitness = 64;
