#pragma once
// The connection engine: joins the output of one slot (the transmitter) to
// the input of another (the receiver), logically and in hardware. Each
// returns true when done.

class Slot;

bool Connect(Slot& transmitter, Slot& receiver);
// Removes the feed into the receiver.
bool Disconnect(Slot& receiver);
// The hardware half, driven by the side with the higher priority.
bool llConnect(Slot& transmitter, Slot& receiver);
bool llDisconnect(Slot& receiver);
// Through the TDM switch.
bool MuxConnect(Slot& transmitter, Slot& receiver);
bool MuxDisconnect(Slot& receiver);
