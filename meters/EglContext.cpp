#include "EglContext.h"

#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

namespace tavrel {

namespace {

struct Platform {
    EGLDisplay display = EGL_NO_DISPLAY;
    EglContext::FramebufferFunctions functions;
    bool usable = false;
};

bool disabledByEnvironment() {
    const char* value = std::getenv(EglContext::kDisableVariable);
    return value && *value && std::strcmp(value, "0") != 0;
}

template <typename Fn> bool load(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(eglGetProcAddress(name));
    return fn != nullptr;
}

// Initialised once and kept for the life of the process: contexts of several meters share it,
// and terminating it under a live context would pull the driver away from that context.
const Platform& platform() {
    static const Platform instance = [] {
        Platform p;
        // Mesa's software rasteriser takes and frees a few megabytes on every flush; with
        // glibc's default trim threshold the heap shrinks and grows again each frame, and the
        // page faults cost ten times the drawing. Keep that much free memory at the top.
        mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
        p.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                          reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
        if (p.display == EGL_NO_DISPLAY)
            return p;
        EGLint major = 0;
        EGLint minor = 0;
        if (!eglInitialize(p.display, &major, &minor))
            return p;
        auto& f = p.functions;
        p.usable = load(f.glGenFramebuffersOES, "glGenFramebuffersOES") &&
                   load(f.glGenRenderbuffersOES, "glGenRenderbuffersOES") &&
                   load(f.glBindFramebufferOES, "glBindFramebufferOES") &&
                   load(f.glBindRenderbufferOES, "glBindRenderbufferOES") &&
                   load(f.glFramebufferRenderbufferOES, "glFramebufferRenderbufferOES") &&
                   load(f.glGetRenderbufferParameterivOES, "glGetRenderbufferParameterivOES") &&
                   load(f.glCheckFramebufferStatusOES, "glCheckFramebufferStatusOES") &&
                   load(f.glDeleteFramebuffersOES, "glDeleteFramebuffersOES") &&
                   load(f.glDeleteRenderbuffersOES, "glDeleteRenderbuffersOES") &&
                   load(f.glRenderbufferStorageOES, "glRenderbufferStorageOES");
        return p;
    }();
    return instance;
}

EGLConfig chooseConfig(EGLDisplay display) {
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) && count > 0)
        return config;
    // The surfaceless platform offers no ES 1 configs; we never make a surface, so none is
    // needed.
    return EGL_NO_CONFIG_KHR;
}

} // namespace

std::unique_ptr<EglContext> EglContext::create() {
    if (disabledByEnvironment())
        return nullptr;
    const Platform& p = platform();
    if (!p.usable || !eglBindAPI(EGL_OPENGL_ES_API))
        return nullptr;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    EGLContext context =
        eglCreateContext(p.display, chooseConfig(p.display), EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    return std::unique_ptr<EglContext>(new EglContext(p.display, context, &p.functions));
}

EglContext::EglContext(EGLDisplay display, EGLContext context,
                       const FramebufferFunctions* functions)
    : display_(display), context_(context), functions_(functions) {}

EglContext::~EglContext() {
    if (isCurrent())
        clearCurrent();
    eglDestroyContext(display_, context_);
}

bool EglContext::makeCurrent() {
    if (isCurrent())
        return true;
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE)
        return false;
    if (!extensionsKnown_) {
        // Names are whole words of the list: one may be the start of another.
        const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        const std::string padded = std::string(" ") + (list ? list : "") + " ";
        readsBgra_ = padded.find(" GL_EXT_read_format_bgra ") != std::string::npos;
        extensionsKnown_ = true;
    }
    return true;
}

bool EglContext::isCurrent() const {
    return eglGetCurrentContext() == context_;
}

void EglContext::clearCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void EglContext::renderbufferStorage(GLsizei width, GLsizei height) {
    functions_->glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
}

EglContext::ColourBuffer EglContext::createColourBuffer(GLsizei width, GLsizei height) {
    const FramebufferFunctions& gl = *functions_;
    ColourBuffer buffer;
    gl.glGenFramebuffersOES(1, &buffer.framebuffer);
    gl.glGenRenderbuffersOES(1, &buffer.renderbuffer);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, buffer.framebuffer);
    gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, buffer.renderbuffer);
    renderbufferStorage(width, height);
    gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                    GL_RENDERBUFFER_OES, buffer.renderbuffer);
    return buffer;
}

} // namespace tavrel
