/* Morlune plug-ins: tools (a button on the status bar) and games (listed on the game list
 * page and run inside the content view).
 *
 * A plug-in is a shared object named "NAME.plugin.so" in the folder "Plugins" of the
 * program folder. Morlune loads such files in file-name order, looks up one symbol,
 * MORLUNE_PLUGIN_ENTRY_NAME, a function that returns the module's description, and refuses
 * a module whose `abi` differs from its own MORLUNE_PLUGIN_ABI. Of the modules loaded, the
 * first ten are bound: each as a tool when its class offers one, else as a game. Games of
 * later modules are still listed on the game list, but cannot be started.
 *
 * A module may also export MORLUNE_PLUGIN_LANGUAGE_NAME to show its texts in the
 * learner's interface language (below).
 *
 * Objects are made by the module's `create` function for an interface id; each comes
 * with one reference, which Morlune gives back with `release`. Every text crossing the
 * boundary is UTF-8 and stays owned by the plug-in (valid until the object is released).
 * All calls come on the program's user-interface thread.
 *
 * Windows are the toolkit's window pointers (wxWindow* of wxWidgets 3.2, GTK 3), passed
 * as void*: a tool gets the main frame, a game the content view it draws in. */
#ifndef MORLUNE_PLUGIN_H
#define MORLUNE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a struct below changes. */
#define MORLUNE_PLUGIN_ABI 2u

/* Interface ids: for each byte c of the interface name, h = h * 33 + c, from 0. */
#define MORLUNE_IID_PLUGIN_LOADER 0xC3AB4A26u /* "Ix_PluginLoader" */
#define MORLUNE_IID_TOOL_PLUGIN 0x88483A3Eu   /* "Ix_ToolPluginInterface" */
#define MORLUNE_IID_GAME_PLUGIN 0x0CD35DFAu   /* "Ix_GamePluginInterface" */

typedef struct MorluneToolPlugin MorluneToolPlugin;
typedef struct MorluneGamePlugin MorluneGamePlugin;

/* A tool. */
struct MorluneToolPlugin {
  /* Gives back one reference; returns the count left (never below zero). */
  long (*release)(MorluneToolPlugin* self);
  /* The status bar's tool tip, or NULL. */
  const char* (*description)(MorluneToolPlugin* self);
  /* The button was pressed; `frame` is the main window, `flag` is 1. */
  void (*run)(MorluneToolPlugin* self, void* frame, int flag);
  /* Called once after creation; `reserved` points at an int holding 0. */
  void (*init)(MorluneToolPlugin* self, int* reserved);
  /* The button's picture as PNG bytes (16 x 16 looks best), size in *size; NULL for none. */
  const unsigned char* (*icon)(MorluneToolPlugin* self, size_t* size);
};

/* Has Morlune speak a UTF-8 text; returns 0 for a NULL text, else 1. */
typedef int (*MorluneSpeakCallback)(void* context, const char* text);

/* Asks Morlune to end the running game `game` (the game's own end button). Morlune stops
 * it (its `stop`) after this call has returned, never inside it, and shows the page the
 * game was started from again; a game that is not running is left alone. */
typedef void (*MorluneEndCallback)(void* context, MorluneGamePlugin* game);

/* A game. */
struct MorluneGamePlugin {
  long (*release)(MorluneGamePlugin* self);
  /* Title and description on the game list, or NULL. */
  const char* (*title)(MorluneGamePlugin* self);
  const char* (*description)(MorluneGamePlugin* self);
  void (*init)(MorluneGamePlugin* self, int* reserved);
  /* Starts drawing in `window` (the content view); `flag` is 1. */
  void (*start)(MorluneGamePlugin* self, void* window, int flag);
  /* Stops; the game must leave the window as it found it. May come more than once. */
  void (*stop)(MorluneGamePlugin* self);
  /* The content view's client area changed: x and y are 0. */
  void (*resize)(MorluneGamePlugin* self, int x, int y, int width, int height);
  /* Called before each start; the game speaks by calling speak(context, text). */
  void (*set_speak_callback)(MorluneGamePlugin* self, MorluneSpeakCallback speak, void* context);
  /* Called before each start; the game ends itself by calling end(context, self). (ABI 2) */
  void (*set_end_callback)(MorluneGamePlugin* self, MorluneEndCallback end, void* context);
};

/* What the entry point returns; static storage of the module. */
typedef struct MorlunePluginModule {
  uint32_t abi;          /* MORLUNE_PLUGIN_ABI; always the first member */
  const char* class_id;  /* non-empty name of the module's class, at most 39 bytes */
  /* A new object offering `interface_id`, or NULL when the class does not offer it. */
  void* (*create)(uint32_t interface_id);
} MorlunePluginModule;

#define MORLUNE_PLUGIN_ENTRY_NAME "MorlunePluginEntry"
typedef const MorlunePluginModule* (*MorlunePluginEntryFn)(void);

/* Optional: the interface language. A module that exports this function (by this name,
 * beside its entry point) is told the language the learner reads Morlune in: once right
 * after it was loaded, before any of its objects is made, and again whenever the learner
 * changes it. `language` is a language tag: "en" for English, "zh-CN" for Chinese (a
 * module shows its own default texts for a tag it does not know). From then on the texts
 * its objects give (descriptions, titles) and show in their windows are in that language:
 * Morlune asks for the texts again after each call. A module without it keeps its texts. */
#define MORLUNE_PLUGIN_LANGUAGE_NAME "MorlunePluginSetLanguage"
typedef void (*MorlunePluginLanguageFn)(const char* language);

#if defined(__GNUC__)
#define MORLUNE_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define MORLUNE_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
}
#endif

#endif /* MORLUNE_PLUGIN_H */
