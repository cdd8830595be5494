#pragma once

class Connection;
class TClientDataSet;

// The session's shared list of persons (IdPersoana, Nume), the lookup of every object that
// shows a person by name. Made on first use on the session's connection (made anew when a test
// or a reconnection hands the session another connection).
TClientDataSet &SessionPersons();
// Closes and reopens the list, after persons were added or renamed.
void ReopenSessionPersons();
