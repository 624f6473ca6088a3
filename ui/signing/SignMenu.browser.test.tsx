import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { page } from 'vitest/browser'
import { useBusy } from '../core/busy'
import { useLang } from '../core/lang'
import { useView } from '../core/viewStore'
import { SignMenu, sendCase } from './SignMenu'
import { mount, unmountAll, update } from './testing/mount'

beforeEach(async () => {
  await page.viewport(1280, 860)
  useView.setState({ signing: false, ai: true, placing: null })
  useBusy.setState({ busy: null })
  useLang.getState().setLang('en')
})
afterEach(unmountAll)

describe('sign menu', () => {
  it('enters signing mode from the menu and leaves it from the highlighted button', async () => {
    await mount(<SignMenu />)
    await page.getByRole('button', { name: 'Sign' }).click()
    const myself = page.getByRole('menuitem', { name: /Sign it myself/ })
    await expect.element(myself).toHaveTextContent('Signature, text and date — right here on the document')
    await myself.click()
    expect(useView.getState()).toMatchObject({ signing: true, ai: false })
    await expect.element(page.getByRole('menu')).not.toBeInTheDocument()

    update(() => useView.getState().arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text box' }))
    const sign = page.getByRole('button', { name: 'Sign' })
    await expect.element(sign).toHaveAttribute('aria-pressed', 'true')
    await sign.click()
    expect(useView.getState()).toMatchObject({ signing: false, placing: null })
    await expect.element(page.getByRole('menu')).not.toBeInTheDocument()
  })

  it('hands "Send for others to sign" to the send flow, except while busy', async () => {
    const send = vi.fn()
    await mount(<SignMenu onSendForOthers={send} />)
    await page.getByRole('button', { name: 'Sign' }).click()
    // A browser tab has no cloud client: the work continues on the site.
    const others = page.getByRole('menuitem', { name: /Send for others to sign/ })
    await expect.element(others).toHaveTextContent('Continue on the Nibora site')
    await others.click()
    expect(send).toHaveBeenCalledOnce()

    update(() => useBusy.setState({ busy: { en: 'Saving…', he: 'שומר…' } }))
    update(() => useLang.getState().setLang('he'))
    await page.getByRole('button', { name: 'חתימה' }).click()
    await expect.element(page.getByRole('menuitem', { name: /שליחה לחתימה של אחרים/ })).toBeDisabled()
  })

  it.each([
    [true, true, 'organisation'],
    [true, false, 'signed-out'],
    [false, true, 'no-cloud'],
  ] as const)('explains sending with cloud %s and an organisation %s as %s', (cloud, organisation, expected) => {
    expect(sendCase(cloud, organisation)).toBe(expected)
  })
})
