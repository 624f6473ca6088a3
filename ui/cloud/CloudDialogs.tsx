// The cloud dialogs, drawn by the shell above its screens.
import { ServerDialog } from './ServerDialog'
import { SignInDialog } from './SignInDialog'

export function CloudDialogs() {
  return (
    <>
      <SignInDialog />
      <ServerDialog />
    </>
  )
}
