// Keeps the library non-empty until its first class lands.
namespace zm { int outputsPlaceholder() { return 0; } }
