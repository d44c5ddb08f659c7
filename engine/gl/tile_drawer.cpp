#include "engine/gl/tile_drawer.h"

#include "engine/gl/gl_device.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <cmath>

namespace zorv::engine::gl {
namespace {

// Four vertices as a strip: corner = (v & 1, v >> 1) places the quad and its texture
// coordinates between the rectangle's and the crop's corners. Its language version comes first:
// 130 beside the plane programs, 140 beside the program that reads buffers.
const char* const vertexBody = R"(
uniform vec4 place;
uniform vec4 crop;
out vec2 texturePoint;
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(place.xy + corner * (place.zw - place.xy), 0.0, 1.0);
    texturePoint = crop.xy + corner * (crop.zw - crop.xy);
}
)";

// Three planes of 8-bit rows read from buffers and filtered as a linear texture with its
// edges clamped would be.
const char* const bufferPlaneSource = R"(#version 140
uniform samplerBuffer lumaPlane;
uniform samplerBuffer bluePlane;
uniform samplerBuffer redPlane;
uniform ivec3 strides;
uniform ivec4 sizes;
uniform vec4 toRed;
uniform vec4 toGreen;
uniform vec4 toBlue;
in vec2 texturePoint;
out vec4 colour;
float sampleAt(samplerBuffer plane, int stride, ivec2 size, vec2 point)
{
    vec2 at = point * vec2(size) - 0.5;
    vec2 part = fract(at);
    ivec2 low = clamp(ivec2(floor(at)), ivec2(0), size - 1);
    ivec2 high = clamp(ivec2(floor(at)) + 1, ivec2(0), size - 1);
    float a = texelFetch(plane, low.y * stride + low.x).r;
    float b = texelFetch(plane, low.y * stride + high.x).r;
    float c = texelFetch(plane, high.y * stride + low.x).r;
    float d = texelFetch(plane, high.y * stride + high.x).r;
    return mix(mix(a, b, part.x), mix(c, d, part.x), part.y);
}
void main()
{
    vec4 yuv = vec4(sampleAt(lumaPlane, strides.x, sizes.xy, texturePoint),
                    sampleAt(bluePlane, strides.y, sizes.zw, texturePoint),
                    sampleAt(redPlane, strides.z, sizes.zw, texturePoint), 1.0);
    colour = vec4(dot(yuv, toRed), dot(yuv, toGreen), dot(yuv, toBlue), 1.0);
}
)";

const char* const twoPlaneSource = R"(#version 130
uniform sampler2D lumaPlane;
uniform sampler2D colourPlane;
uniform vec4 toRed;
uniform vec4 toGreen;
uniform vec4 toBlue;
in vec2 texturePoint;
out vec4 colour;
void main()
{
    vec4 yuv = vec4(texture(lumaPlane, texturePoint).r, texture(colourPlane, texturePoint).rg, 1.0);
    colour = vec4(dot(yuv, toRed), dot(yuv, toGreen), dot(yuv, toBlue), 1.0);
}
)";

const char* const threePlaneSource = R"(#version 130
uniform sampler2D lumaPlane;
uniform sampler2D bluePlane;
uniform sampler2D redPlane;
uniform vec4 toRed;
uniform vec4 toGreen;
uniform vec4 toBlue;
in vec2 texturePoint;
out vec4 colour;
void main()
{
    vec4 yuv = vec4(texture(lumaPlane, texturePoint).r, texture(bluePlane, texturePoint).r,
                    texture(redPlane, texturePoint).r, 1.0);
    colour = vec4(dot(yuv, toRed), dot(yuv, toGreen), dot(yuv, toBlue), 1.0);
}
)";

// A screen picture kept as RGB: one texture, drawn as it stands.
const char* const rgbSource = R"(#version 130
uniform sampler2D lumaPlane;
in vec2 texturePoint;
out vec4 colour;
void main()
{
    colour = vec4(texture(lumaPlane, texturePoint).rgb, 1.0);
}
)";

const char* const fillSource = R"(#version 130
uniform vec4 fill;
out vec4 colour;
void main()
{
    colour = fill;
}
)";

std::uint32_t compile(QOpenGLExtraFunctions* f, GLenum type, const char* source)
{
    const GLuint shader = f->glCreateShader(type);
    f->glShaderSource(shader, 1, &source, nullptr);
    f->glCompileShader(shader);
    GLint ok = 0;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        f->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool usesVertexArrays()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    return current != nullptr && current->format().profile() == QSurfaceFormat::CoreProfile;
}

} // namespace

TileDrawer::~TileDrawer() = default;

std::uint32_t TileDrawer::build(const char* vertexText, const char* fragmentSource, Program& program)
{
    QOpenGLExtraFunctions* f = functions();
    const GLuint vertex = compile(f, GL_VERTEX_SHADER, vertexText);
    const GLuint fragment = compile(f, GL_FRAGMENT_SHADER, fragmentSource);
    if (vertex == 0 || fragment == 0) {
        f->glDeleteShader(vertex);
        f->glDeleteShader(fragment);
        return 0;
    }
    const GLuint id = f->glCreateProgram();
    f->glAttachShader(id, vertex);
    f->glAttachShader(id, fragment);
    f->glBindAttribLocation(id, 0, "unused");
    f->glLinkProgram(id);
    f->glDeleteShader(vertex);
    f->glDeleteShader(fragment);
    GLint linked = 0;
    f->glGetProgramiv(id, GL_LINK_STATUS, &linked);
    if (!linked) {
        f->glDeleteProgram(id);
        return 0;
    }
    program.id = id;
    program.place = f->glGetUniformLocation(id, "place");
    program.crop = f->glGetUniformLocation(id, "crop");
    program.red = f->glGetUniformLocation(id, "toRed");
    program.green = f->glGetUniformLocation(id, "toGreen");
    program.blue = f->glGetUniformLocation(id, "toBlue");
    program.fill = f->glGetUniformLocation(id, "fill");
    program.strides = f->glGetUniformLocation(id, "strides");
    program.sizes = f->glGetUniformLocation(id, "sizes");
    f->glUseProgram(id);
    const char* samplers[] = {"lumaPlane", "colourPlane", "bluePlane", "redPlane"};
    const int units[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const GLint at = f->glGetUniformLocation(id, samplers[i]);
        if (at >= 0)
            f->glUniform1i(at, units[i]);
    }
    f->glUseProgram(0);
    return id;
}

bool TileDrawer::make()
{
    release();
    QOpenGLExtraFunctions* f = functions();
    if (f == nullptr)
        return false;
    const QByteArray vertexSource = QByteArray(QByteArrayLiteral("#version 130") + vertexBody);
    if (build(vertexSource.constData(), twoPlaneSource, twoPlanes) == 0 ||
        build(vertexSource.constData(), threePlaneSource, threePlanes) == 0 ||
        build(vertexSource.constData(), rgbSource, rgbPlane) == 0 ||
        build(vertexSource.constData(), fillSource, fillProgram) == 0) {
        release();
        return false;
    }
    // Where the language or texture buffers are missing, no picture is read from buffers.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context != nullptr && !context->isOpenGLES() && context->format().version() >= qMakePair(3, 1))
        build(QByteArray(QByteArrayLiteral("#version 140") + vertexBody).constData(), bufferPlaneSource,
              bufferPlanes);
    takeError();
    fill = fillProgram.id;
    return true;
}

void TileDrawer::release()
{
    QOpenGLExtraFunctions* f = functions();
    for (Program* p : {&twoPlanes, &threePlanes, &rgbPlane, &bufferPlanes, &fillProgram}) {
        if (p->id != 0 && f != nullptr)
            f->glDeleteProgram(p->id);
        *p = Program{};
    }
    if (vertexArray != 0 && f != nullptr)
        f->glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
    fill = 0;
}

void TileDrawer::forget()
{
    twoPlanes = threePlanes = rgbPlane = bufferPlanes = fillProgram = Program{};
    vertexArray = 0;
    fill = 0;
}

void TileDrawer::begin(std::int32_t width, std::int32_t height)
{
    QOpenGLExtraFunctions* f = functions();
    f->glViewport(0, 0, width, height);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glDepthMask(GL_FALSE);
    f->glDisable(GL_STENCIL_TEST);
    f->glDisable(GL_CULL_FACE);
    f->glDisable(GL_SCISSOR_TEST);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A vertex array object must be bound in a core profile; it is one of the current
    // context's own (they are not shared), made at first use.
    if (usesVertexArrays()) {
        if (vertexArray == 0)
            f->glGenVertexArrays(1, &vertexArray);
        f->glBindVertexArray(vertexArray);
    }
}

void TileDrawer::end()
{
    QOpenGLExtraFunctions* f = functions();
    for (int unit = 2; unit >= 0; --unit) {
        f->glActiveTexture(GL_TEXTURE0 + unit);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        if (usedBuffers)
            f->glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    usedBuffers = false;
    f->glUseProgram(0);
    f->glDisable(GL_SCISSOR_TEST);
    if (usesVertexArrays())
        f->glBindVertexArray(0);
}

void TileDrawer::clip(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t targetHeight)
{
    QOpenGLExtraFunctions* f = functions();
    f->glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom.
    f->glScissor(x, targetHeight - (y + height), width, height);
}

void TileDrawer::unclip()
{
    functions()->glDisable(GL_SCISSOR_TEST);
}

bool TileDrawer::draw(const Program& program, const float place[4], const float crop[4], const ColourRows& rows)
{
    QOpenGLExtraFunctions* f = functions();
    f->glUseProgram(program.id);
    f->glUniform4fv(program.place, 1, place);
    if (program.crop >= 0)
        f->glUniform4fv(program.crop, 1, crop);
    if (program.red >= 0) {
        f->glUniform4fv(program.red, 1, rows.toRed);
        f->glUniform4fv(program.green, 1, rows.toGreen);
        f->glUniform4fv(program.blue, 1, rows.toBlue);
    }
    if (program.fill >= 0) {
        const float black[4] = {0, 0, 0, 1};
        f->glUniform4fv(program.fill, 1, black);
    }
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

bool TileDrawer::drawTile(const FrameView& view, float x, float y, float w, float h, float W, float H)
{
    QOpenGLExtraFunctions* f = functions();
    float fw = 0, fh = 0;
    if (view.kind != 0 && view.width >= 1 && view.height >= 1) {
        const float pw = static_cast<float>(view.width), ph = static_cast<float>(view.height);
        const float scale = std::min(w / pw, h / ph);
        fw = std::min(std::round(pw * scale), w);
        fh = std::min(std::round(ph * scale), h);
    }
    auto placeOf = [&](float left, float top, float width, float height, float out[4]) {
        out[0] = left / W * 2 - 1;
        out[1] = 1 - top / H * 2;
        out[2] = (left + width) / W * 2 - 1;
        out[3] = 1 - (top + height) / H * 2;
    };
    const float noCrop[4] = {0, 0, 0, 0};
    auto fillBox = [&](float left, float top, float width, float height) {
        if (width <= 0 || height <= 0)
            return;
        float place[4];
        placeOf(left, top, width, height, place);
        draw(fillProgram, place, noCrop, ColourRows{});
    };
    if (fw <= 0 || fh <= 0) {
        fillBox(x, y, w, h);
        return true;
    }
    const float left = std::floor((w - fw) * 0.5f) + x;
    const float top = std::floor((h - fh) * 0.5f) + y;
    // Only the bands beside the picture are filled: the picture is opaque, and a fill under
    // it is as much work again for the rasteriser.
    fillBox(x, y, w, top - y);
    fillBox(x, top + fh, w, y + h - (top + fh));
    fillBox(x, top, left - x, fh);
    fillBox(left + fw, top, x + w - (left + fw), fh);
    float place[4];
    placeOf(left, top, fw, fh, place);
    const float crop[4] = {0, 0, view.cropWidth, view.cropHeight};
    if (view.kind == 4) {
        if (bufferPlanes.id == 0) {
            draw(fillProgram, place, noCrop, ColourRows{});
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            f->glActiveTexture(GL_TEXTURE0 + i);
            f->glBindTexture(GL_TEXTURE_BUFFER, view.planes[i]);
        }
        f->glActiveTexture(GL_TEXTURE0);
        usedBuffers = true;
        f->glUseProgram(bufferPlanes.id);
        f->glUniform3i(bufferPlanes.strides, view.strides[0], view.strides[1], view.strides[2]);
        f->glUniform4i(bufferPlanes.sizes, view.width, view.height, view.chromaWidth, view.chromaHeight);
        draw(bufferPlanes, place, crop, view.rows);
        return true;
    }
    if (view.kind == 5) {
        f->glActiveTexture(GL_TEXTURE0);
        f->glBindTexture(GL_TEXTURE_2D, view.planes[0]);
        draw(rgbPlane, place, crop, view.rows);
        return true;
    }
    const int planes = view.kind == 2 ? 2 : 3;
    for (int i = 0; i < planes; ++i) {
        f->glActiveTexture(GL_TEXTURE0 + i);
        f->glBindTexture(GL_TEXTURE_2D, view.planes[i]);
    }
    f->glActiveTexture(GL_TEXTURE0);
    draw(view.kind == 2 ? twoPlanes : threePlanes, place, crop, view.rows);
    return true;
}

} // namespace zorv::engine::gl
