// Keeps the platform library non-empty until its first layer lands.
namespace dvr::platform { int build_info_anchor = 0; }
