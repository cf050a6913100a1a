// The OpenGL program that draws a YUY2 picture: the picture is uploaded as an RGBA texture of
// pixel pairs (Y0 U Y1 V) and converted to RGB in the fragment shader with the same arithmetic as
// ConvertYuy2ToBgr24, so the fast and the plain display paths show the same colours.
#pragma once

namespace dvr {

inline constexpr const char* kYuy2VertexShader = R"(
attribute vec2 position;
attribute vec2 coord;
varying vec2 texCoord;
void main() {
  texCoord = coord;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// One texel holds a pixel pair (Y0 U Y1 V); the pixel's own luma is picked by its column.
inline constexpr const char* kYuy2FragmentShader = R"(
uniform sampler2D picture;
uniform float pictureWidth;
varying vec2 texCoord;
void main() {
  float px = min(floor(texCoord.x * pictureWidth), pictureWidth - 1.0);
  float pair = floor(px / 2.0);
  vec4 t = texture2D(picture, vec2((pair + 0.5) / floor(pictureWidth / 2.0), texCoord.y));
  float y = (mod(px, 2.0) < 0.5 ? t.r : t.b) * 255.0;
  float u = t.g * 255.0 - 128.0;
  float v = t.a * 255.0 - 128.0;
  vec3 rgb = vec3(y + 1.402 * v, y - 0.34414 * u - 0.71414 * v, y + 1.772 * u);
  gl_FragColor = vec4(clamp(floor(rgb) / 255.0, 0.0, 1.0), 1.0);
}
)";

}  // namespace dvr
