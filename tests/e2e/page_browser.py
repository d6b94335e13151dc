"""The customers' page in headless Chromium, driven by Selenium: pastes a
request and the order key as a customer would, presses the button, and
says what came of it, one "NAME: VALUE" line each, for page_e2e.sh.

Usage: page_browser.py URL DOWNLOAD-DIR KEY REQUEST-FILE...
Each request file is pasted in turn, with KEY, on a page freshly opened.
"""
import os
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--no-first-run",
                     "--user-data-dir=" + os.path.join(os.path.dirname(downloads), "chromium")):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
    })
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def downloaded(downloads, before, seconds=20):
    """The name of a file that arrived whole in `downloads`, or "none"."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        names = [n for n in os.listdir(downloads)
                 if n not in before and not n.endswith(".crdownload")]
        if names:
            return names[0]
        time.sleep(0.1)
    return "none"


def main():
    url, downloads, key = sys.argv[1], sys.argv[2], sys.argv[3]
    driver = browser(downloads)
    try:
        for number, path in enumerate(sys.argv[4:], 1):
            with open(path, encoding="utf-8") as f:
                pasted = f.read()
            before = set(os.listdir(downloads))
            driver.get(url + "/")
            driver.find_element(By.ID, "request").send_keys(pasted)
            driver.find_element(By.ID, "key").send_keys(key)
            button = driver.find_element(By.XPATH, "//button[text()='Get licence']")
            button.click()
            time.sleep(0.5)
            refusals = driver.find_elements(By.ID, "refusal")
            if not refusals:
                print("%d download: %s" % (number, downloaded(downloads, before)))
                continue
            print("%d refusal: %s" % (number, " ".join(refusals[0].text.split())))
            print("%d scripts: %d" % (number, len(driver.find_elements(By.TAG_NAME, "script"))))
            print("%d images: %d" % (number, len(driver.find_elements(By.TAG_NAME, "img"))))
            kept = driver.find_element(By.ID, "request").get_attribute("value")
            print("%d kept: %s" % (number, "yes" if kept.strip() == pasted.strip() else "no"))
            try:
                text = driver.switch_to.alert.text
                print("%d alert: %s" % (number, text))
            except NoAlertPresentException:
                print("%d alert: none" % number)
            print("%d title: %s" % (number, driver.title))
    finally:
        driver.quit()


main()
