/* One test plug-in source, built once per TP_ID with the kind and texts of that id
 * (see the table), and with TP_ABI for a module built against another ABI. */
#include <stdlib.h>
#include <string.h>

#include "MorlunePlugin.h"
#include "TestPluginState.h"

#ifndef TP_ABI
/* Modules built without TP_ABI report the program's own ABI, so only a module given another value
   is refused. */
#define TP_ABI MORLUNE_PLUGIN_ABI
#endif

/* These are bit flags: BOTH is TOOL and GAME together, which Create tests separately. */
enum { NONE = 0, TOOL = 1, GAME = 2, BOTH = 3 };
/* 0-11: the folder of twelve; 12: a tool whose release counts below zero; 13: a game. */
static const int kKinds[] = {TOOL, GAME, BOTH, GAME, NONE, TOOL, GAME, GAME, GAME, GAME, GAME, TOOL, TOOL, GAME};

/* Each built module has its own copy of these counters, which tests read through TestPluginStateOf
   without making any object. */
static TestPluginState state;
/* Static storage starts zeroed: the 900 bytes written later leave the rest as the terminator, and
   an empty first byte means not yet built. */
static char longText[2048];

/* Exported so that a test finds it with dlsym on a module the host has already loaded. */
MORLUNE_PLUGIN_EXPORT TestPluginState* TestPluginStateOf(void) { return &state; }

/* Id 7 gives no title at all, and id 6 gives a title full of characters that need escaping. */
static const char* Title(void) {
  switch (TP_ID) {
    case 6: return "<Quiz> & \"\xe8\xaf\x8d\" [1]"; /* 词 */
    case 7: return NULL;
    default: return "Game " TP_NAME;
  }
}

#if TP_ID == 0 || TP_ID == 13
/* These two follow the interface language; the others are modules made before it was told. */
MORLUNE_PLUGIN_EXPORT void MorlunePluginSetLanguage(const char* language) {
  /* The post-increment compares the old count, so only the first call records how many objects
     existed; the test expects 0 there. */
  if (state.languageCalls++ == 0) state.objectsAtFirstLanguage = state.created;
  /* At most size minus one bytes are copied, and a null language is recorded as "(null)". */
  strncpy(state.language, language ? language : "(null)", sizeof state.language - 1);
}
#endif

/* Only id 0 changes its text with the language; id 3 has no description, and id 8's bytes are not
   valid UTF-8. */
static const char* Description(void) {
  if (TP_ID == 0 && strcmp(state.language, "zh-CN") == 0) return "\xe5\x85\xb3\xe4\xba\x8e" " p00"; /* 关于 */
  switch (TP_ID) {
    case 3: return NULL;
    case 6:
      /* 300 characters 汉 (600 GBK bytes): longer than a line. */
      if (!longText[0])
        for (int i = 0; i < 300; ++i) memcpy(longText + 3 * i, "\xe6\xb1\x89", 3);
      return longText;
    case 8: return "bad \xff utf-8";
    default: return "About " TP_NAME;
  }
}

/* The ops table comes first, so the host's pointer to the ops is also a pointer to the whole
   object. */
typedef struct Tool {
  MorluneToolPlugin ops;
  long refs;
} Tool;

typedef struct Game {
  MorluneGamePlugin ops;
  long refs;
  MorluneSpeakCallback speak;
  void* context;
  MorluneEndCallback end;
  void* endContext;
  char* view; /* what the game draws in, made at start and freed at stop */
} Game;

/* The game that TestPluginAskToEnd acts on; it is cleared when that object is freed. */
static Game* lastStarted;
/* Set only while the end callback runs, so that a stop from inside it is counted in
   stopsDuringEnd. */
static int ending;

static long ToolRelease(MorluneToolPlugin* self) {
  Tool* t = (Tool*)self;
  long left = --t->refs;
  if (left == 0) {
    --state.live;
    free(t);
  }
  /* Id 12 reports -1 whatever count is left, which the host traces as a count below zero. */
  return TP_ID == 12 ? -1 : left;
}
static const char* ToolDescription(MorluneToolPlugin* self) { (void)self; return Description(); }
static void ToolRun(MorluneToolPlugin* self, void* frame, int flag) {
  (void)self;
  ++state.runs;
  state.lastWindow = frame;
  state.lastFlag = flag;
}
static void ToolInit(MorluneToolPlugin* self, int* reserved) {
  (void)self;
  ++state.inits;
  state.initArg = reserved ? *reserved : -1;
}
/* The last byte is TP_ID, so each module's icon differs: p00 ends in 0. */
static const unsigned char kIcon[] = {0x89, 'P', 'N', 'G', TP_ID};
static const unsigned char* ToolIcon(MorluneToolPlugin* self, size_t* size) {
  (void)self;
  *size = sizeof kIcon;
  return kIcon;
}

static void ReleaseView(Game* g) {
  /* Does nothing when there is no view, so repeated stops count the release only once. */
  if (!g->view) return;
  free(g->view);
  g->view = NULL;
  --state.views;
  ++state.viewsReleased;
}

static long GameRelease(MorluneGamePlugin* self) {
  Game* g = (Game*)self;
  long left = --g->refs;
  if (left == 0) {
    ReleaseView(g);
    if (lastStarted == g) lastStarted = NULL;
    --state.live;
    free(g);
  }
  return left;
}
static const char* GameTitle(MorluneGamePlugin* self) { (void)self; return Title(); }
static const char* GameDescription(MorluneGamePlugin* self) { (void)self; return Description(); }
static void GameInit(MorluneGamePlugin* self, int* reserved) {
  (void)self;
  ++state.inits;
  state.initArg = reserved ? *reserved : -1;
}
static void GameStart(MorluneGamePlugin* self, void* window, int flag) {
  Game* g = (Game*)self;
  ++state.starts;
  /* An earlier view is freed first, so a start without a stop does not leave two views counted. */
  ReleaseView(g);
  g->view = (char*)malloc(16);
  ++state.views;
  lastStarted = g;
  state.lastWindow = window;
  state.lastFlag = flag;
  /* The callback's results for NULL and for text are stored, so the test can see that the host
     returns 0 and 1. */
  if (g->speak) {
    state.speakNull = g->speak(g->context, NULL);
    state.speakText = g->speak(g->context, "\xe4\xbd\xa0\xe5\xa5\xbd"); /* 你好 */
  }
}
static void GameStop(MorluneGamePlugin* self) {
  ++state.stops;
  if (ending) ++state.stopsDuringEnd;
  /* May come more than once: the view goes with the first. */
  ReleaseView((Game*)self);
}
static void GameSetEnd(MorluneGamePlugin* self, MorluneEndCallback end, void* context) {
  Game* g = (Game*)self;
  g->end = end;
  g->endContext = context;
}

/* Calls the end callback of the last started game with its ops; it does nothing when no game was
   started or no callback was set. */
MORLUNE_PLUGIN_EXPORT void TestPluginAskToEnd(void) {
  Game* g = lastStarted;
  if (!g || !g->end) return;
  ending = 1;
  g->end(g->endContext, &g->ops);
  ending = 0;
}
/* The arguments are kept in order; the host's resize with 300, 400 arrives as 0, 0, 400, 300. */
static void GameResize(MorluneGamePlugin* self, int x, int y, int w, int h) {
  (void)self;
  state.resize[0] = x;
  state.resize[1] = y;
  state.resize[2] = w;
  state.resize[3] = h;
}
static void GameSetSpeak(MorluneGamePlugin* self, MorluneSpeakCallback speak, void* context) {
  Game* g = (Game*)self;
  g->speak = speak;
  g->context = context;
}

/* Each call makes one new object with a count of 1, or NULL when the module's kind lacks that
   interface; a BOTH module makes either kind. */
static void* Create(uint32_t iid) {
  const int kind = kKinds[TP_ID];
  if (iid == MORLUNE_IID_TOOL_PLUGIN && (kind & TOOL)) {
    Tool* t = (Tool*)calloc(1, sizeof *t);
    t->ops = (MorluneToolPlugin){ToolRelease, ToolDescription, ToolRun, ToolInit, ToolIcon};
    t->refs = 1;
    ++state.live;
    ++state.created;
    return t;
  }
  if (iid == MORLUNE_IID_GAME_PLUGIN && (kind & GAME)) {
    Game* g = (Game*)calloc(1, sizeof *g);
    g->ops = (MorluneGamePlugin){GameRelease, GameTitle,  GameDescription, GameInit,  GameStart,
                                 GameStop,    GameResize, GameSetSpeak,    GameSetEnd};
    g->refs = 1;
    ++state.live;
    ++state.created;
    return g;
  }
  return NULL;
}

static const MorlunePluginModule kModule = {TP_ABI, "TestPlugin" TP_NAME, Create};

MORLUNE_PLUGIN_EXPORT const MorlunePluginModule* MorlunePluginEntry(void) { return &kModule; }
