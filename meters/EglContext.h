#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <memory>

namespace tavrel {

// An OpenGL ES 1.1 rendering context on Mesa's surfaceless EGL platform: no window system, the
// meters draw into framebuffer objects and read the pixels back. One display per process.
class EglContext {
  public:
    // Framebuffer-object entry points, loaded once through eglGetProcAddress.
    struct FramebufferFunctions {
        PFNGLGENFRAMEBUFFERSOESPROC glGenFramebuffersOES = nullptr;
        PFNGLGENRENDERBUFFERSOESPROC glGenRenderbuffersOES = nullptr;
        PFNGLBINDFRAMEBUFFEROESPROC glBindFramebufferOES = nullptr;
        PFNGLBINDRENDERBUFFEROESPROC glBindRenderbufferOES = nullptr;
        PFNGLFRAMEBUFFERRENDERBUFFEROESPROC glFramebufferRenderbufferOES = nullptr;
        PFNGLGETRENDERBUFFERPARAMETERIVOESPROC glGetRenderbufferParameterivOES = nullptr;
        PFNGLCHECKFRAMEBUFFERSTATUSOESPROC glCheckFramebufferStatusOES = nullptr;
        PFNGLDELETEFRAMEBUFFERSOESPROC glDeleteFramebuffersOES = nullptr;
        PFNGLDELETERENDERBUFFERSOESPROC glDeleteRenderbuffersOES = nullptr;
        PFNGLRENDERBUFFERSTORAGEOESPROC glRenderbufferStorageOES = nullptr;
    };

    // Setting this environment variable to anything but "" or "0" makes every creation fail,
    // as on a machine without a usable EGL driver.
    static constexpr const char* kDisableVariable = "TAVREL_METERS_NO_GL";

    // A new OpenGL ES 1.1 context, or none when one cannot be made.
    static std::unique_ptr<EglContext> create();
    ~EglContext();

    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool makeCurrent();
    bool isCurrent() const;
    static void clearCurrent();

    // Allocates RGBA storage with 8 bits per channel for the bound renderbuffer.
    void renderbufferStorage(GLsizei width, GLsizei height);

    // A new framebuffer with a new RGBA8 renderbuffer of this size as its colour attachment,
    // both left bound. Its completeness is the caller's to check.
    struct ColourBuffer {
        GLuint framebuffer = 0;
        GLuint renderbuffer = 0;
    };
    ColourBuffer createColourBuffer(GLsizei width, GLsizei height);

    // True when pixels can be read back in blue-green-red-alpha byte order (the driver
    // offers GL_EXT_read_format_bgra). Known once the context has been made current.
    bool readsBgra() const { return readsBgra_; }

    const FramebufferFunctions& fbo() const { return *functions_; }

  private:
    EglContext(EGLDisplay display, EGLContext context, const FramebufferFunctions* functions);

    EGLDisplay display_;
    EGLContext context_;
    const FramebufferFunctions* functions_;
    bool extensionsKnown_ = false;
    bool readsBgra_ = false;
};

} // namespace tavrel
