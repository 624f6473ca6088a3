// The cloud's buttons among the toolbar's document buttons: upload for a local document, the
// assistant for a cloud one (never both at once).
import { AssistantButton } from './assistant/AssistantButton'
import { UploadButton } from './CloudSigning'

export function DocumentButtons() {
  return (
    <>
      <UploadButton />
      <AssistantButton />
    </>
  )
}
