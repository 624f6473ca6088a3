// Signing in to the reference cloud server from the browser build (test adapter with cloud support).
import { expect, test, type Page } from '@playwright/test'
import { codeAt, counterAt } from '../../../reference-server/src/totp'
import { DEMO, referenceServerForFile } from './referenceServer'
import { CLOUD_APP as APP } from '../ports'

const TOKEN_KEY = 'test-secret.session-token'

const cloud = referenceServerForFile()

test.use({ baseURL: APP })

async function openApp(page: Page, lang: 'en' | 'he' = 'en', server = cloud.url) {
  await page.addInitScript(
    ({ lang, server }) => {
      localStorage.setItem('nibora.lang', lang)
      if (!localStorage.getItem('nibora.server')) localStorage.setItem('nibora.server', server)
    },
    { lang, server },
  )
  await page.goto('/')
}

const card = (page: Page) => page.locator('.home-aside')

async function signIn(page: Page, email: string, password = DEMO.password) {
  await card(page).getByLabel('Email').fill(email)
  await card(page).getByLabel('Password').fill(password)
  await card(page).getByRole('button', { name: 'Sign in', exact: true }).click()
}

/** A code the server has not seen yet: each step's code signs in once. */
let lastStep = 0
function freshCode(): string {
  lastStep = Math.max(counterAt(Date.now()), lastStep + 1)
  return codeAt(cloud.totpSecret, lastStep)
}

async function storedToken(page: Page) {
  return page.evaluate((key) => localStorage.getItem(key), TOKEN_KEY)
}

test('wrong password, then sign in, choose and switch the organisation; a restart stays signed in', async ({ page }) => {
  await openApp(page)
  await expect(card(page).getByRole('heading', { name: 'Sign in to Nibora' })).toBeVisible()
  await expect(card(page).locator('.signin-server')).toHaveText(cloud.url.replace('http://', ''))

  await signIn(page, DEMO.dana, 'not the password')
  await expect(card(page).getByRole('alert')).toHaveText('Wrong email or password.')
  await expect(card(page).getByLabel('Email')).toHaveValue(DEMO.dana)

  await card(page).getByLabel('Password').fill(DEMO.password)
  await card(page).getByRole('button', { name: 'Sign in', exact: true }).click()
  await expect(card(page).getByRole('heading', { name: 'Choose an organization' })).toBeVisible()
  const orgs = card(page).locator('.org-item')
  await expect(orgs).toHaveText(['NNibora Demo', 'אאדר הנדסה בע״מ'])
  await orgs.filter({ hasText: 'Nibora Demo' }).click()

  await expect(card(page).getByRole('heading', { name: 'Documents in Nibora' })).toBeVisible()
  const switcher = card(page).getByLabel('Organization')
  await expect(switcher.locator('option:checked')).toHaveText('Nibora Demo')
  await switcher.selectOption({ label: 'אדר הנדסה בע״מ' })
  await expect(switcher.locator('option:checked')).toHaveText('אדר הנדסה בע״מ')

  // The account menu: initials, name, e-mail, organisation.
  const avatar = page.getByRole('button', { name: 'Dana Levi' })
  await expect(avatar).toHaveText('DL')
  await avatar.click()
  await expect(page.getByRole('menu')).toContainText(DEMO.dana)
  await expect(page.getByRole('menu')).toContainText('אדר הנדסה בע״מ')
  await page.keyboard.press('Escape')
  await expect(page.getByRole('menu')).toBeHidden()

  // The token is in the secret store only.
  const token = await storedToken(page)
  expect(token).toMatch(/^[A-Za-z0-9_-]{40,}$/)
  const elsewhere = await page.evaluate(
    ({ token, key }) => Object.keys(localStorage).filter((k) => k !== key && localStorage.getItem(k)!.includes(token)).concat(
      Object.keys(sessionStorage).filter((k) => sessionStorage.getItem(k)!.includes(token)),
    ),
    { token: token!, key: TOKEN_KEY },
  )
  expect(elsewhere).toEqual([])

  await page.reload()
  await expect(card(page).getByLabel('Organization').locator('option:checked')).toHaveText('אדר הנדסה בע״מ')
  expect(cloud.lines.join('\n')).not.toContain(token!)
})

test('second factor with spaces in the code; Back keeps the email and password', async ({ page }) => {
  await openApp(page)
  await signIn(page, DEMO.avi)
  const code = card(page).getByLabel('Verification code')
  await expect(code).toBeFocused()
  await expect(card(page).getByText('From your authenticator app, or a recovery code')).toBeVisible()
  await expect(card(page).getByRole('button', { name: 'Verify' })).toBeDisabled()

  await card(page).getByRole('button', { name: 'Back' }).click()
  await expect(card(page).getByLabel('Email')).toHaveValue(DEMO.avi)
  await expect(card(page).getByLabel('Password')).toHaveValue(DEMO.password)
  await card(page).getByRole('button', { name: 'Sign in', exact: true }).click()

  await code.fill('000000')
  await card(page).getByRole('button', { name: 'Verify' }).click()
  await expect(card(page).getByRole('alert')).toHaveText('The verification code is wrong.')
  await expect(code).toHaveValue('000000')

  const fresh = freshCode()
  await code.fill(` ${fresh.slice(0, 3)}  ${fresh.slice(3)} `)
  await card(page).getByRole('button', { name: 'Verify' }).click()
  // One organisation chosen before: the session starts there, or in the chooser the first time.
  await expect(card(page).getByRole('heading', { name: /Choose an organization|Documents in Nibora/ })).toBeVisible()
  await expect(page.getByRole('button', { name: 'אבי כהן' })).toHaveText('אכ')
})

test('an account without organisations shows the empty list and sign out only', async ({ page }) => {
  await openApp(page, 'he')
  await card(page).getByLabel('אימייל').fill(DEMO.noa)
  await card(page).getByLabel('סיסמה').fill(DEMO.password)
  await card(page).getByRole('button', { name: 'התחברות', exact: true }).click()
  await expect(card(page).getByText('החשבון לא שייך לאף ארגון פעיל.')).toBeVisible()
  await card(page).getByRole('button', { name: 'התנתקות' }).click()
  await expect(card(page).getByRole('heading', { name: 'התחברות ל-Nibora' })).toBeVisible()
  expect(await storedToken(page)).toBeNull()
})

test('10 000-character fields get the server message in the language of the interface, and the form still works', async ({ page }) => {
  await openApp(page, 'he')
  const long = 'x'.repeat(10_000)
  await card(page).getByLabel('אימייל').fill(long + '@x.test')
  await card(page).getByLabel('סיסמה').fill(long)
  await card(page).getByRole('button', { name: 'התחברות', exact: true }).click()
  await expect(card(page).getByRole('alert')).toHaveText('השדה אימייל ארוך מדי (עד 254 תווים).')
  await card(page).getByLabel('אימייל').fill(DEMO.dana)
  await card(page).getByLabel('סיסמה').fill(DEMO.password)
  await card(page).getByRole('button', { name: 'התחברות', exact: true }).click()
  await expect(page.getByRole('button', { name: 'Dana Levi' })).toBeVisible()
})

test('a token the server rejects leaves the plain sign-in card and is removed', async ({ page }) => {
  await page.addInitScript((key) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1')
      localStorage.setItem(key, 'revoked-token')
    }
  }, TOKEN_KEY)
  await openApp(page)
  await expect(card(page).getByRole('heading', { name: 'Sign in to Nibora' })).toBeVisible()
  await expect(card(page).locator('.cloud-offline')).toHaveCount(0)
  await expect.poll(() => storedToken(page)).toBeNull()
})

test('server down at start: offline banner, token kept, Retry signs in; sign out while the server is down', async ({ page }) => {
  await openApp(page)
  await signIn(page, DEMO.dana)
  await expect(page.getByRole('button', { name: 'Dana Levi' })).toBeVisible()
  const token = await storedToken(page)

  await cloud.stop()
  try {
    await page.reload()
    await expect(card(page).getByRole('status')).toContainText("Can't reach the Nibora server")
    await expect(card(page).getByRole('heading', { name: 'Sign in to Nibora' })).toBeVisible()
    expect(await storedToken(page)).toBe(token)
    // Retry while still down: the banner stays.
    await card(page).getByRole('button', { name: 'Retry' }).click()
    await expect(card(page).getByRole('status')).toBeVisible()
  } finally {
    await cloud.start()
  }
  await card(page).getByRole('button', { name: 'Retry' }).click()
  await expect(page.getByRole('button', { name: 'Dana Levi' })).toBeVisible()
  await expect(card(page).locator('.cloud-offline')).toHaveCount(0)

  await cloud.stop()
  try {
    await page.getByRole('button', { name: 'Dana Levi' }).click()
    await page.getByRole('menuitem', { name: 'Sign out of Nibora' }).click()
    await expect(card(page).getByRole('heading', { name: 'Sign in to Nibora' })).toBeVisible()
    await expect(card(page).locator('.cloud-offline')).toHaveCount(0)
    await expect(page.getByRole('button', { name: 'Dana Levi' })).toHaveCount(0)
    expect(await storedToken(page)).toBeNull()
  } finally {
    await cloud.start()
  }
})

test('the server dialog: invalid addresses are refused, Default fills the field, Save changes the server', async ({ page }) => {
  await openApp(page, 'en', 'https://cloud.example.com')
  await expect(card(page).locator('.signin-server')).toHaveText('cloud.example.com')
  await card(page).getByRole('button', { name: 'Change server' }).click()
  const dialog = page.getByRole('dialog', { name: 'Nibora server' })
  const field = dialog.getByLabel('Address')
  await expect(field).toBeFocused()
  await expect(field).toHaveValue('https://cloud.example.com')
  await expect(dialog.getByText(/^e\.g\. .+ or your organization's server$/)).toBeVisible()

  await field.fill('not an address')
  await expect(dialog.getByText('Not a valid address')).toBeVisible()
  await expect(dialog.getByRole('button', { name: 'Save' })).toBeDisabled()
  await field.press('Enter')
  await expect(dialog).toBeVisible()

  await dialog.getByRole('button', { name: 'Default' }).click()
  await expect(field).toHaveValue(/^https:\/\//)
  await field.fill(cloud.url.replace('http://', 'HTTP://') + '/some/path?x=1')
  await field.press('Enter')
  await expect(dialog).toBeHidden()
  await expect(card(page).locator('.signin-server')).toHaveText(cloud.url.replace('http://', ''))
  expect(await page.evaluate(() => localStorage.getItem('nibora.server'))).toBe(cloud.url)

  await signIn(page, DEMO.dana)
  await expect(page.getByRole('button', { name: 'Dana Levi' })).toBeVisible()
})
