/* What a test plug-in records of the calls it gets; read by the host's tests. */
#ifndef TEST_PLUGIN_STATE_H
#define TEST_PLUGIN_STATE_H

typedef struct TestPluginState {
  int live;          /* objects not yet released */
  int created;
  int inits;
  int initArg;       /* the value init found behind its pointer */
  int runs;
  void* lastWindow;  /* of run or start */
  int lastFlag;
  int starts;
  int stops;
  int resize[4];
  int speakNull;     /* what the speak callback gave for NULL */
  int speakText;     /* and for a text */
  int views;         /* views the game has made (at start) and not yet released */
  int viewsReleased;
  int stopsDuringEnd; /* stops that came while the game's end request was running */
  int languageCalls;  /* calls of the language function (modules 0 and 13 export one) */
  int objectsAtFirstLanguage; /* objects made before its first call */
  char language[16];  /* the last language told */
} TestPluginState;

typedef TestPluginState* (*TestPluginStateFn)(void);
#define TEST_PLUGIN_STATE_NAME "TestPluginStateOf"
/* The last started game asks to end itself, as its own end button would. */
typedef void (*TestPluginAskToEndFn)(void);
#define TEST_PLUGIN_ASK_TO_END_NAME "TestPluginAskToEnd"

#endif
