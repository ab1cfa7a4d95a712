// Removed once the host side has components of its own.
namespace vb_host_placeholder { int unused = 0; }
