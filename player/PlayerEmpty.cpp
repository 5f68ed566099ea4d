// The player before its update, input and physics are built: it stands still.
#include "player/Player.h"

void Player::OnEnterWorld() {}
void Player::OnExitWorld() {}
void Player::Update() {}
bool Player::DispatchInput() { return true; }
void Player::RememberInventory() {}
void Player::RestoreInventory() {}
void Player::Jump() {}
void Player::OnExplosion(const D3DXVECTOR3& /*position*/, float /*strength*/) {}
void Player::GiveWeapon(const char* /*name*/) {}
void Player::ChangeHealth(float /*amount*/) {}
void Player::OnHit(const D3DXVECTOR3& /*direction*/, float /*damage*/) {}
void Player::StartDriving(const char* /*objectName*/) {}
void Player::StopDriving() {}
void Player::StartFlying(const char* /*objectName*/) {}
void Player::StopFlying() {}
void Player::StartRockets(const char* /*objectName*/) {}
void Player::StopRockets() {}
void Player::LeaveMountedGun() {}
