// The current channel and numbering, kept here while the program is built without the channel table module
// (which owns them otherwise).
int tvChannel;
int tvLogical;
