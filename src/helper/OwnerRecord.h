#pragma once

#include <QString>

#include <optional>

// What the helper keeps in force and for whom: the tunnel, the block and the user they belong
// to. It lives in a root-only file of the helper's runtime folder, written before a call is
// answered, so that a helper started again (after a crash, an upgrade, a kill) knows whose they
// are and nobody else's call lifts or removes them.
class OwnerRecord final {
public:
    explicit OwnerRecord(const QString &path);

    // Reads the record and holds it against what the machine shows: what is recorded but gone
    // is forgotten, and what is there without a record of its owner belongs to nobody.
    void load(bool tunnelPresent, bool blockPresent);

    bool tunnel() const { return tunnelUp; }
    bool block() const { return blockInForce; }
    bool holdsAnything() const { return tunnelUp || blockInForce; }
    // Whose the tunnel and the block are; none while both are gone, or for what was found
    // without a record.
    std::optional<uint> owner() const { return ownerUid; }
    // Whether a call of this user touches what another user (or nobody) owns.
    bool belongsToSomeoneElse(uint uid) const { return holdsAnything() && ownerUid != uid; }

    // Changes the record and writes it; a write that fails is logged, and the record is kept
    // in memory all the same: it is what is in force.
    void set(bool tunnel, bool block, std::optional<uint> owner);

private:
    void write() const;

    QString path;
    bool tunnelUp = false;
    bool blockInForce = false;
    std::optional<uint> ownerUid;
};
